#pragma once
// This machine's IPv4 addresses, as the network-sharing server offers them to phones: the
// addresses a phone on the same network can reach (one per usable interface, the one
// with the default route first), and every address this machine holds, for the server's
// check of the Host header.

#include <string>
#include <string_view>
#include <vector>

namespace cantorio {

struct NetworkAddress {
  std::string address;         // dotted IPv4, e.g. "192.168.1.20"
  std::string interface_name;  // "wlan0", "eth0"; on Windows the adapter's friendly name
  enum class Kind { wifi, ethernet, other } kind = Kind::other;
  bool default_route = false;  // the interface the default route leaves by
};

// The label a person sees beside an address.
constexpr std::string_view network_kind_label(NetworkAddress::Kind kind) {
  switch (kind) {
    case NetworkAddress::Kind::wifi: return "Wi-Fi";
    case NetworkAddress::Kind::ethernet: return "Ethernet";
    case NetworkAddress::Kind::other: break;
  }
  return "Red";
}

// IPv4 addresses of interfaces that are up and that a phone can reach: not loopback, not
// link-local (169.254/16), not virtual (containers, virtual machines' bridges, VPN
// tunnels). The default-route interface's addresses come first, then the rest in the
// system's order. Empty when the machine is on no network (or on error).
std::vector<NetworkAddress> usable_network_addresses();

// Every IPv4 address assigned to this machine, loopback ones included, in dotted form.
std::vector<std::string> local_ipv4_addresses();

}  // namespace cantorio
