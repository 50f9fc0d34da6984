#pragma once
// The Linux back-end of the network interfaces and firewall checks, with the system's
// files under a chosen root: "/" for the running system, a small folder tree in tests
// (sys/class/net/<if>/..., proc/net/route, etc/ufw/..., run/firewalld.pid, ...).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/firewall.h"
#include "platform/network_interfaces.h"

namespace cantorio {

// One IPv4 address of one interface, as the kernel lists them.
struct Ipv4Assignment {
  std::string interface_name;
  std::string address;  // dotted
  bool up = false;
  bool loopback = false;
};

// The kernel's list (getifaddrs): every IPv4 address of every interface.
std::vector<Ipv4Assignment> ipv4_assignments();

// The interface the default route leaves by, from <root>/proc/net/route (the lowest
// metric wins); empty when there is none.
std::string default_route_interface(const std::filesystem::path& root);

// The addresses of `assigned` a phone can reach, judged by <root>/sys/class/net and
// <root>/proc/net/route, default route first.
std::vector<NetworkAddress> usable_network_addresses(const std::vector<Ipv4Assignment>& assigned,
                                                     const std::filesystem::path& root);

// firewall_blocks() with the firewalls' files under `root`.
std::optional<FirewallNote> firewall_blocks(std::uint16_t port, const std::filesystem::path& root);

}  // namespace cantorio
