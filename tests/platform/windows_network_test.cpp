// The Windows addresses offered to phones and the Windows Defender Firewall check: the
// judgement of adapters and rules from tables, and the real calls under this system.

#include <windows.h>
// clang-format off: the interface type constants need windows.h first.
#include <ipifcons.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/system_network.h"

using cantorio::AdapterInfo;
using cantorio::FirewallProfileInfo;
using cantorio::FirewallRuleInfo;
using cantorio::FirewallState;
using cantorio::NetworkAddress;
using Kind = NetworkAddress::Kind;

namespace {

// Feeds hand-written adapter and firewall tables to the two judgements, which take plain data, so
// the verdicts do not hang on the system running the test. The adapter test checks which addresses
// remain, their kind and their order for a given default-route index; the firewall test checks
// whether the connected profiles and the rules together keep phones from one program and port. A
// last test makes the real address calls and asks for no more than what holds on any machine.
constexpr std::uint16_t kPort = 47614;
constexpr long kPrivate = 2;  // NET_FW_PROFILE2_PRIVATE
constexpr long kPublic = 4;   // NET_FW_PROFILE2_PUBLIC
// Profiles are bit masks. This value has both the private bit, 2, and the public bit, 4, so a rule
// carrying it covers either network.
constexpr long kAllProfiles = 0x7fffffff;
// The IP protocol numbers of TCP and UDP. 256 lies outside the 8-bit protocol field, so it can
// mean any protocol without clashing with a real one.
constexpr long kTcp = 6, kUdp = 17, kAny = 256;
const std::wstring kProgram = L"C:\\Program Files\\Cantorio Velmarista\\cantorio.exe";

TEST(WindowsAdapters, OnlyAdaptersAPhoneCanReachAreListed) {
  // The interface type cannot sort these out alone: the Hyper-V, VirtualBox, VMware and TAP
  // adapters all report Ethernet like the real cards. "Ethernet 4" and "Ethernet 5" have ordinary
  // names too, so their descriptions have to give them away. "Ethernet 2" is real but down, and
  // "Ethernet 3" has just a link-local address.
  const std::vector<AdapterInfo> adapters = {
      {"Loopback Pseudo-Interface 1",
       "Software Loopback Interface 1",
       IF_TYPE_SOFTWARE_LOOPBACK,
       1,
       true,
       {"127.0.0.1"}},
      {"Ethernet", "Intel(R) Ethernet Connection (7) I219-V", IF_TYPE_ETHERNET_CSMACD, 7, true, {"192.168.1.20"}},
      {"Wi-Fi", "Intel(R) Wi-Fi 6 AX201 160MHz", IF_TYPE_IEEE80211, 12, true, {"10.0.0.5", "10.0.0.6"}},
      {"Ethernet 2", "Realtek USB GbE Family Controller", IF_TYPE_ETHERNET_CSMACD, 15, false, {"10.1.0.5"}},
      {"Ethernet 3", "Realtek PCIe GbE Family Controller", IF_TYPE_ETHERNET_CSMACD, 16, true, {"169.254.10.3"}},
      {"vEthernet (Default Switch)",
       "Hyper-V Virtual Ethernet Adapter",
       IF_TYPE_ETHERNET_CSMACD,
       30,
       true,
       {"172.30.16.1"}},
      {"Ethernet 4", "VirtualBox Host-Only Ethernet Adapter", IF_TYPE_ETHERNET_CSMACD, 31, true, {"192.168.56.1"}},
      {"VMware Network Adapter VMnet8",
       "VMware Virtual Ethernet Adapter for VMnet8",
       IF_TYPE_ETHERNET_CSMACD,
       32,
       true,
       {"192.168.80.1"}},
      {"Ethernet 5", "TAP-Windows Adapter V9", IF_TYPE_ETHERNET_CSMACD, 33, true, {"10.8.0.6"}},
      {"Teredo Tunneling Pseudo-Interface",
       "Teredo Tunneling Pseudo-Interface",
       IF_TYPE_TUNNEL,
       14,
       true,
       {"10.77.0.1"}},
      {"wg0", "WireGuard Tunnel", IF_TYPE_PROP_VIRTUAL, 40, true, {"10.66.0.2"}},
      {"Cellular", "Generic Mobile Broadband Adapter", 243 /* IF_TYPE_WWANPP */, 41, true, {"100.64.1.2"}},
  };
  // 12 is the index of the Wi-Fi row, which marks that adapter as the one with the default route.
  const auto usable = cantorio::usable_network_addresses(adapters, 12UL);
  struct Want {
    std::string address, interface_name;
    Kind kind;
    bool default_route;
  };
  // Order matters, as rows are compared by position. Both Wi-Fi addresses move ahead of Ethernet,
  // which precedes them in the input, and both carry the default-route mark.
  const std::vector<Want> wants = {
      {"10.0.0.5", "Wi-Fi", Kind::wifi, true},
      {"10.0.0.6", "Wi-Fi", Kind::wifi, true},
      {"192.168.1.20", "Ethernet", Kind::ethernet, false},
      {"100.64.1.2", "Cellular", Kind::other, false},
  };
  // Ends the test on a different count, since the loop would otherwise index past the shorter
  // list.
  ASSERT_EQ(usable.size(), wants.size());
  for (std::size_t i = 0; i < wants.size(); ++i) {
    SCOPED_TRACE(wants[i].address);
    EXPECT_EQ(usable[i].address, wants[i].address);
    EXPECT_EQ(usable[i].interface_name, wants[i].interface_name);
    EXPECT_EQ(usable[i].kind, wants[i].kind);
    EXPECT_EQ(usable[i].default_route, wants[i].default_route);
  }
  // The adapters are the same, so the mark must come from the index and not from the kind of
  // adapter.
  EXPECT_FALSE(cantorio::usable_network_addresses(adapters, std::nullopt).front().default_route)
      << "no default route: none marked";
}

TEST(WindowsFirewall, RulesAboutThisProgram) {
  // A connected profile with the firewall on, not blocking every inbound connection and not
  // allowing inbound by default, so the rules decide.
  const auto on = [](long profile) { return FirewallProfileInfo{profile, true, false, false}; };
  // The rule that opens everything for the program. Rows vary it one or two fields at a time, so a
  // changed verdict points at the field.
  const FirewallRuleInfo allow_program{true, true, true, kAllProfiles, kAny, kProgram, L"*"};
  struct Case {
    const char* name;
    std::vector<FirewallProfileInfo> current;
    std::vector<FirewallRuleInfo> rules;
    bool blocked;
  };
  auto with = [&](auto change) {
    // Changes are made to a copy, so rows cannot affect each other or the base rule.
    FirewallRuleInfo r = allow_program;
    change(r);
    return r;
  };
  // Every connected profile needs a matching allow rule: with private and public both connected, a
  // rule for private alone still blocks. A block rule beats an allow rule, and blocking all
  // inbound beats both. With no profile connected there is nothing to block, even without rules.
  const std::vector<Case> cases = {
      {"firewall off", {{kPrivate, false, false, false}}, {}, false},
      {"on, no rule", {on(kPrivate)}, {}, true},
      {"on, the program allowed", {on(kPrivate)}, {allow_program}, false},
      {"the path in another case and with a variable",
       {on(kPrivate)},
       {with([](FirewallRuleInfo& r) {
         // Equals kProgram once %SystemDrive% is expanded to C: and letter case is ignored.
         r.program = L"%SystemDrive%\\PROGRAM FILES\\Cantorio Velmarista\\Cantorio.exe";
       })},
       false},
      {"allowed for public networks only",
       {on(kPrivate)},
       {with([](FirewallRuleInfo& r) { r.profiles = kPublic; })},
       true},
      {"allowed on the private network, the public one connected too",
       {on(kPrivate), on(kPublic)},
       {with([](FirewallRuleInfo& r) { r.profiles = kPrivate; })},
       true},
      {"the rule disabled", {on(kPrivate)}, {with([](FirewallRuleInfo& r) { r.enabled = false; })}, true},
      {"outbound only", {on(kPrivate)}, {with([](FirewallRuleInfo& r) { r.inbound = false; })}, true},
      {"udp only", {on(kPrivate)}, {with([](FirewallRuleInfo& r) { r.protocol = kUdp; })}, true},
      {"tcp, our port in a range",
       {on(kPrivate)},
       {with([](FirewallRuleInfo& r) {
         r.protocol = kTcp;
         // A list mixes single ports and ranges; 47614 is found in the second item, between 47000
         // and 48000.
         r.ports = L"80,47000-48000";
       })},
       false},
      {"tcp, another port", {on(kPrivate)}, {with([](FirewallRuleInfo& r) { r.ports = L"8080"; })}, true},
      {"another program", {on(kPrivate)}, {with([](FirewallRuleInfo& r) { r.program = L"C:\\other.exe"; })}, true},
      {"the port for every program",
       {on(kPrivate)},
       {with([](FirewallRuleInfo& r) {
         // An empty program means the rule applies to every program, so the port alone has to
         // match.
         r.program.clear();
         r.ports = L"47614";
       })},
       false},
      {"a block rule wins (the person said no when Windows asked)",
       {on(kPrivate)},
       {allow_program, with([](FirewallRuleInfo& r) { r.allow = false; })},
       true},
      {"every inbound connection blocked", {{kPrivate, true, true, false}}, {allow_program}, true},
      {"inbound allowed by default", {{kPrivate, true, false, true}}, {}, false},
      {"no network connected", {}, {}, false},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ, not ASSERT_EQ, so one wrong row does not hide the verdicts of the rest.
    EXPECT_EQ(cantorio::windows_firewall_blocks({c.current, c.rules}, kProgram, kPort), c.blocked) << c.name;
  }
}

// Wine answers thinly (few adapters, a firewall object with little behind it): what the
// real calls must show anywhere is that they return, never list loopback or link-local,
// list only this machine's addresses, and give a note only with its step.
TEST(WindowsNetwork, RealCallsReturn) {
  const auto all = cantorio::local_ipv4_addresses();
  // An empty list passes, because a system may have no usable adapter; the checks bind only the
  // addresses that are returned.
  for (const auto& a : cantorio::usable_network_addresses()) {
    SCOPED_TRACE(a.address + " " + a.interface_name);
    EXPECT_FALSE(a.address.starts_with("127.")) << "loopback";
    EXPECT_FALSE(a.address.starts_with("169.254.")) << "link-local";
    EXPECT_NE(std::find(all.begin(), all.end(), a.address), all.end());
  }
  // The firewall's real call is left to the program: wine has no policy to give, and its COM
  // server can keep the test's process alive after the test has passed. The judgement of the
  // rules is tested on the tables above.
}

}  // namespace
