// This machine's IPv4 addresses on Linux: the kernel's list (getifaddrs), judged by what
// /sys/class/net says of each interface and by the default route in /proc/net/route.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/linux/system_network.h"
#include "platform/network_interfaces.h"

namespace cantorio {

namespace fs = std::filesystem;

namespace {

// Interfaces made by container engines, virtual machines and VPNs, by their usual names.
// Their addresses are this machine's own, never one a phone on the church's network reaches.
constexpr std::array<std::string_view, 10> kVirtualPrefixes = {"docker",  "veth", "br-", "virbr", "vmnet",
                                                               "vboxnet", "tun",  "tap", "wg",    "zt"};

// Bridges, bonds and VLANs sit on top of other interfaces; how deep they are looked
// through before an interface is taken as virtual.
constexpr int kMaxStackDepth = 4;

bool has_virtual_name(std::string_view name) {
  return std::any_of(kVirtualPrefixes.begin(), kVirtualPrefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

bool is_link_local(std::string_view address) { return address.starts_with("169.254."); }

std::string read_first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// A network card (or USB adapter, or modem) stands behind the interface: its own `device`
// link, or, for a bridge, bond or VLAN, an interface below it that has one.
bool backed_by_hardware(const fs::path& net, const std::string& name, int depth) {
  std::error_code ec;
  const fs::path dir = net / name;
  if (fs::exists(dir / "device", ec)) return true;
  if (depth >= kMaxStackDepth) return false;
  std::vector<std::string> below;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string entry_name = entry.path().filename().string();
    if (entry_name.starts_with("lower_")) below.push_back(entry_name.substr(6));
  }
  for (const auto& port : fs::directory_iterator(dir / "brif", ec)) below.push_back(port.path().filename().string());
  return std::any_of(below.begin(), below.end(), [&](const std::string& lower) {
    return !lower.empty() && lower != name && backed_by_hardware(net, lower, depth + 1);
  });
}

NetworkAddress::Kind interface_kind(const fs::path& dir) {
  std::error_code ec;
  if (fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec)) return NetworkAddress::Kind::wifi;
  // ARPHRD_ETHER: wired Ethernet, and the bridges and bonds made of it.
  if (read_first_line(dir / "type") == "1") return NetworkAddress::Kind::ethernet;
  return NetworkAddress::Kind::other;
}

}  // namespace

std::vector<Ipv4Assignment> ipv4_assignments() {
  std::vector<Ipv4Assignment> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET || it->ifa_name == nullptr) continue;
    std::array<char, INET_ADDRSTRLEN> text{};
    const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size()) == nullptr) continue;
    out.push_back({it->ifa_name, text.data(), (it->ifa_flags & IFF_UP) != 0 && (it->ifa_flags & IFF_RUNNING) != 0,
                   (it->ifa_flags & IFF_LOOPBACK) != 0});
  }
  ::freeifaddrs(list);
  return out;
}

std::string default_route_interface(const fs::path& root) {
  std::ifstream in(root / "proc/net/route");
  std::string line;
  std::getline(in, line);  // the column titles
  std::string best;
  unsigned long best_metric = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, mask;
    unsigned long flags = 0, refcnt = 0, use = 0, metric = 0;
    if (!(fields >> iface >> destination >> gateway >> std::hex >> flags >> std::dec >> refcnt >> use >> metric >>
          mask))
      continue;
    constexpr unsigned long kRouteUp = 0x1;  // RTF_UP
    if (destination != "00000000" || mask != "00000000" || (flags & kRouteUp) == 0) continue;
    if (best.empty() || metric < best_metric) {
      best = iface;
      best_metric = metric;
    }
  }
  return best;
}

std::vector<NetworkAddress> usable_network_addresses(const std::vector<Ipv4Assignment>& assigned,
                                                     const fs::path& root) {
  const fs::path net = root / "sys/class/net";
  const std::string route_interface = default_route_interface(root);
  std::vector<NetworkAddress> out;
  for (const auto& a : assigned) {
    if (!a.up || a.loopback || a.interface_name == "lo" || is_link_local(a.address)) continue;
    if (has_virtual_name(a.interface_name) || !backed_by_hardware(net, a.interface_name, 0)) continue;
    const bool seen =
        std::any_of(out.begin(), out.end(), [&](const NetworkAddress& n) { return n.address == a.address; });
    if (seen) continue;
    out.push_back({a.address, a.interface_name, interface_kind(net / a.interface_name),
                   !route_interface.empty() && a.interface_name == route_interface});
  }
  std::stable_partition(out.begin(), out.end(), [](const NetworkAddress& n) { return n.default_route; });
  return out;
}

std::vector<NetworkAddress> usable_network_addresses() { return usable_network_addresses(ipv4_assignments(), "/"); }

std::vector<std::string> local_ipv4_addresses() {
  std::vector<std::string> out;
  for (auto& a : ipv4_assignments()) {
    if (std::find(out.begin(), out.end(), a.address) == out.end()) out.push_back(std::move(a.address));
  }
  return out;
}

}  // namespace cantorio
