// The Linux addresses offered to phones: which interfaces count, their labels and order,
// judged from a small /sys and /proc tree, and the real call on this machine.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/system_network.h"
#include "support.h"

using namespace testing_support;
using cantorio::Ipv4Assignment;
using cantorio::NetworkAddress;
using Kind = NetworkAddress::Kind;

namespace {

// Decides which IPv4 addresses a phone could reach, first from a made-up machine and then from the
// real one. The fixture writes a small sys tree through make_sys, and tests add a proc/net/route
// built from route lines when they need a default route; that root is then passed to
// usable_network_addresses or default_route_interface. The assigned addresses are handed in as a
// list, so nothing of the host leaks into those cases. The last test leaves the root out or passes
// "/", and can therefore check only properties that hold on any network.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// One line of /proc/net/route.
std::string route(const std::string& iface, const std::string& destination, const std::string& flags, int metric,
                  const std::string& mask) {
  // The columns follow the header's order. Addresses are hexadecimal in the byte order of a
  // little-endian machine, so the fixed gateway 0101A8C0 reads 192.168.1.1.
  return iface + "\t" + destination + "\t0101A8C0\t" + flags + "\t0\t0\t" + std::to_string(metric) + "\t" + mask +
         "\t0\t0\t0\n";
}

// What /sys/class/net says of one interface.
struct SysInterface {
  // Also the name of the interface's directory. The fixture fills these fields with designated
  // initializers, which C++ accepts only in declaration order, so moving a field here means
  // reordering the entries there.
  std::string name;
  bool device = false;  // a `device` link: hardware behind it
  bool wireless = false;
  // Either wireless mark is enough for Wi-Fi: wlan0 has this link alone and wlp3s0 the wireless
  // directory alone, and both are expected to be Wi-Fi.
  bool phy80211 = false;
  std::string type = "1";               // ARPHRD_*: 1 Ethernet, 65534 none (tunnels, modems)
  std::vector<std::string> lower = {};  // lower_<name> links (VLANs, bonds, bridges)
  std::vector<std::string> ports = {};  // brif/<name> (bridges)
};

void make_sys(const fs::path& root, const std::vector<SysInterface>& interfaces) {
  const fs::path net = root / "sys/class/net";
  fs::create_directories(net);
  // One directory serves as the target of every device and phy80211 link, since interfaces are
  // told apart by whether they have the link.
  fs::create_directories(root / "sys/devices/pci0000:00/card");
  for (const auto& i : interfaces) {
    const fs::path dir = net / i.name;
    fs::create_directories(dir);
    write_file(dir / "type", i.type + "\n");
    if (i.device) fs::create_directory_symlink(root / "sys/devices/pci0000:00/card", dir / "device");
    if (i.wireless) fs::create_directories(dir / "wireless");
    if (i.phy80211) fs::create_directory_symlink(root / "sys/devices/pci0000:00/card", dir / "phy80211");
    // The target is relative to the interface's own directory, so lower_eth0 inside eth0.20 leads
    // to the sibling eth0. It need not exist yet: bond0 is made before eth2.
    for (const auto& l : i.lower) fs::create_directory_symlink("../" + l, dir / ("lower_" + l));
    for (const auto& p : i.ports) {
      fs::create_directories(dir / "brif");
      // From inside brif, two levels up is the net directory. No brport is created in this tree,
      // so the link dangles and the port has to be recognised by the entry's name, not by
      // following it.
      fs::create_directory_symlink("../../" + p + "/brport", dir / "brif" / p);
    }
  }
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> addresses_of(const std::vector<NetworkAddress>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& a : list) out.push_back(a.address);
  return out;
}

// A laptop on the church's Wi-Fi, with a cable, a bridge and a VLAN, and everything a
// developer's or a parish office's machine gathers: containers, virtual machines, VPNs.
class MachineTree : public ::testing::Test {
 protected:
  // Runs before each test, giving it a tree of its own. No route file is written here; a test that
  // wants a default route adds one.
  void SetUp() override {
    // The entries come in telling pairs. br0 has the hardware port eth1 and counts, while docker0
    // has only veth1a2b, with no device behind it, and does not. wwan0 and tun0 share type 65534,
    // and the device link separates them. vboxnet0 does have a device link and must still be left
    // out, so that link alone is not enough.
    make_sys(dir.path(), {
                             {.name = "lo", .type = "772"},
                             {.name = "eth0", .device = true},
                             {.name = "wlan0", .device = true, .phy80211 = true},
                             {.name = "wlp3s0", .device = true, .wireless = true},
                             {.name = "eth1", .device = true},
                             {.name = "br0", .ports = {"eth1"}},
                             {.name = "eth0.20", .lower = {"eth0"}},
                             {.name = "bond0", .lower = {"eth2"}},
                             {.name = "eth2", .device = true},
                             {.name = "wwan0", .device = true, .type = "65534"},
                             {.name = "docker0", .ports = {"veth1a2b"}},
                             {.name = "veth1a2b"},
                             {.name = "br-5f3c", .ports = {"veth1a2b"}},
                             {.name = "virbr0", .ports = {"vnet0"}},
                             {.name = "vnet0"},
                             {.name = "ifb0"},
                             {.name = "vboxnet0", .device = true},
                             {.name = "tun0", .type = "65534"},
                             {.name = "wg0", .type = "65534"},
                             {.name = "enp0s31f6", .device = true},
                         });
  }
  TempDir dir;
};

TEST_F(MachineTree, OnlyInterfacesAPhoneCanReachAreListed) {
  // A default route has destination and mask both zero. Flags 0003 mean up and through a gateway.
  write_file(dir / "proc/net/route", std::string(kRouteHeader) + route("wlan0", "00000000", "0003", 600, "00000000"));
  // The two flags say whether the interface is up and whether it is loopback. Rows fail for
  // different reasons: wlp3s0 is hardware but down, enp0s31f6 is hardware with a link-local
  // address, and tun0 is up with no hardware.
  const std::vector<Ipv4Assignment> assigned = {
      {"lo", "127.0.0.1", true, true},
      {"eth0", "192.168.1.20", true, false},
      {"eth0", "192.168.1.21", true, false},  // a second address on the same card
      {"wlan0", "10.0.0.5", true, false},
      {"wlp3s0", "10.1.0.5", false, false},  // down: not connected
      {"br0", "192.168.0.10", true, false},
      {"eth0.20", "10.20.0.2", true, false},
      {"bond0", "10.30.0.2", true, false},
      {"wwan0", "100.64.1.2", true, false},
      {"enp0s31f6", "169.254.3.4", true, false},  // no DHCP answer: link-local
      {"docker0", "172.17.0.1", true, false},
      {"br-5f3c", "172.18.0.1", true, false},
      {"virbr0", "192.168.122.1", true, false},
      {"ifb0", "10.9.9.9", true, false},
      {"vboxnet0", "192.168.56.1", true, false},
      {"tun0", "10.8.0.6", true, false},
      {"wg0", "10.66.0.2", true, false},
      {"unknown0", "10.7.0.1", true, false},  // absent from /sys: nothing shows it is hardware
  };
  const auto usable = cantorio::usable_network_addresses(assigned, dir.path());

  const std::vector<std::string> expected = {"10.0.0.5",  "192.168.1.20", "192.168.1.21", "192.168.0.10",
                                             "10.20.0.2", "10.30.0.2",    "100.64.1.2"};
  EXPECT_EQ(addresses_of(usable), expected);
  struct Want {
    std::string address, interface_name;
    Kind kind;
    bool default_route;
  };
  // Looked up by address, since the order is already settled above. A bridge and a VLAN over a
  // cable count as Ethernet, and the modem falls under other.
  const std::vector<Want> wants = {
      {"10.0.0.5", "wlan0", Kind::wifi, true},        {"192.168.1.20", "eth0", Kind::ethernet, false},
      {"192.168.0.10", "br0", Kind::ethernet, false}, {"10.20.0.2", "eth0.20", Kind::ethernet, false},
      {"100.64.1.2", "wwan0", Kind::other, false},
  };
  for (const auto& want : wants) {
    const auto it =
        std::find_if(usable.begin(), usable.end(), [&](const NetworkAddress& a) { return a.address == want.address; });
    // Must stop the test on a miss, because the lines below dereference the iterator.
    ASSERT_NE(it, usable.end()) << want.address;
    EXPECT_EQ(it->interface_name, want.interface_name) << want.address;
    EXPECT_EQ(it->kind, want.kind) << want.address;
    EXPECT_EQ(it->default_route, want.default_route) << want.address;
  }
}

TEST_F(MachineTree, WirelessCardWithoutPhyLinkIsWifi) {
  // The same card that was down in the previous test is up here, so it is listed.
  const auto usable = cantorio::usable_network_addresses({{"wlp3s0", "10.1.0.5", true, false}}, dir.path());
  // Stops before usable[0] is read from an empty list.
  ASSERT_EQ(usable.size(), 1u);
  EXPECT_EQ(usable[0].kind, Kind::wifi);
  EXPECT_EQ(cantorio::network_kind_label(usable[0].kind), "Wi-Fi");
  EXPECT_FALSE(usable[0].default_route) << "no route file: no default route";
}

TEST(NetworkKindLabel, WhatAPersonReads) {
  EXPECT_EQ(cantorio::network_kind_label(Kind::wifi), "Wi-Fi");
  EXPECT_EQ(cantorio::network_kind_label(Kind::ethernet), "Ethernet");
  // Spanish for "network", the general word for whatever is neither Wi-Fi nor Ethernet.
  EXPECT_EQ(cantorio::network_kind_label(Kind::other), "Red");
}

TEST(DefaultRouteInterface, FromTheKernelsRouteTable) {
  struct Case {
    const char* name;
    std::string table;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no default route", route("eth0", "0001A8C0", "0001", 0, "00FFFFFF"), ""},
      {"the default route",
       route("eth0", "0001A8C0", "0001", 0, "00FFFFFF") + route("wlan0", "00000000", "0003", 600, "00000000"), "wlan0"},
      {"the lowest metric wins",
       route("wlan0", "00000000", "0003", 600, "00000000") + route("eth0", "00000000", "0003", 100, "00000000"),
       "eth0"},
      {"a route that is not up is not taken",
       route("eth0", "00000000", "0002", 0, "00000000") + route("wlan0", "00000000", "0003", 600, "00000000"), "wlan0"},
      {"a default destination with a mask is a network route", route("eth0", "00000000", "0001", 0, "000000FF"), ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The rows hold no header, so it is added here; the first line of the file is never a route.
    write_file(dir / "proc/net/route", kRouteHeader + c.table);
    EXPECT_EQ(cantorio::default_route_interface(dir.path()), c.expected) << c.name;
  }
  TempDir empty;
  // A missing file gives the same empty name as a table without a default route, so callers have
  // one case to handle.
  EXPECT_EQ(cantorio::default_route_interface(empty.path()), "") << "no route file";
}

// The real call on this machine: whatever its networks, every address listed must be one
// of its own (a socket can be bound to it), none loopback or link-local, and the
// default-route interface's addresses first.
TEST(UsableNetworkAddresses, ThisMachine) {
  // The unfiltered list, loopback included, is the reference that the usable addresses are checked
  // against.
  const auto all = cantorio::local_ipv4_addresses();
  EXPECT_NE(std::find(all.begin(), all.end(), "127.0.0.1"), all.end()) << "loopback belongs to this machine too";
  const auto usable = cantorio::usable_network_addresses();
  // Empty on a machine without a default route; no interface has that name, so no address may then
  // be marked.
  const std::string route_interface = cantorio::default_route_interface("/");
  // Stays true until the first address off the default route and never turns back. Marks of true,
  // true, false pass; true, false, true fail at the third address.
  bool before_default = true;
  for (const auto& a : usable) {
    SCOPED_TRACE(a.address + " " + a.interface_name);
    EXPECT_FALSE(a.address.starts_with("127.")) << "loopback";
    EXPECT_FALSE(a.address.starts_with("169.254.")) << "link-local";
    EXPECT_NE(std::find(all.begin(), all.end(), a.address), all.end());
    EXPECT_EQ(a.default_route, a.interface_name == route_interface);
    // Has to come before the check below, which reads the flag for the addresses already passed.
    if (!a.default_route) before_default = false;
    EXPECT_TRUE(!a.default_route || before_default) << "default-route addresses come first";

    // Zeroed, so the port is 0 and the system picks a free one; the bind cannot fail because some
    // port is taken.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ASSERT_EQ(::inet_pton(AF_INET, a.address.c_str(), &sa.sin_addr), 1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Binding to an address that no interface holds is normally refused, which makes this a check
    // by the kernel, independent of the lists above.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0) << "not an address of this machine";
    ::close(fd);
  }
}

}  // namespace
