#pragma once
// The Windows back-end of the network interfaces and firewall checks, split in two: what
// the system reports (adapters, the default route, the firewall's profiles and rules) and
// the judgement made of it, which tests feed with adapters and rules of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/firewall.h"
#include "platform/network_interfaces.h"

namespace cantorio {

// One network adapter as GetAdaptersAddresses describes it.
struct AdapterInfo {
  std::string friendly_name;  // "Wi-Fi", "Ethernet 2" (UTF-8)
  std::string description;    // "Intel(R) Wi-Fi 6 AX201 160MHz" (UTF-8)
  unsigned long if_type = 0;  // IF_TYPE_*
  unsigned long if_index = 0;
  bool up = false;                // IfOperStatusUp
  std::vector<std::string> ipv4;  // dotted
};

// Every adapter with its IPv4 addresses; empty on error.
std::vector<AdapterInfo> network_adapters();

// The index of the interface the default route leaves by, if there is one.
std::optional<unsigned long> default_route_index();

// The addresses of `adapters` a phone can reach, the default-route adapter's first.
std::vector<NetworkAddress> usable_network_addresses(const std::vector<AdapterInfo>& adapters,
                                                     std::optional<unsigned long> default_index);

// What Windows Defender Firewall says about the current network profiles and the rules.
struct FirewallRuleInfo {
  bool enabled = false;
  bool inbound = false;
  bool allow = false;    // else block
  long profiles = 0;     // NET_FW_PROFILE2_* bits
  long protocol = 256;   // NET_FW_IP_PROTOCOL_*: 6 TCP, 17 UDP, 256 any
  std::wstring program;  // full path as written in the rule (may hold %variables%), or empty
  std::wstring ports;    // local ports: "*", "47614", "47000-48000", "80,443"; empty = any
};
struct FirewallProfileInfo {
  long profile = 0;  // one NET_FW_PROFILE2_* bit
  bool enabled = false;
  bool block_all_inbound = false;
  bool default_inbound_allows = false;
};
struct FirewallState {
  std::vector<FirewallProfileInfo> current;  // the profiles of the networks connected now
  std::vector<FirewallRuleInfo> rules;
};

// The firewall as Windows reports it; nullopt when it cannot be asked.
std::optional<FirewallState> windows_firewall_state();

// Whether `state` keeps inbound TCP `port` of the program at `program` (its full path)
// closed on one of the current profiles.
bool windows_firewall_blocks(const FirewallState& state, const std::wstring& program, std::uint16_t port);

}  // namespace cantorio
