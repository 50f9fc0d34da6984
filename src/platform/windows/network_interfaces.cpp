// This machine's IPv4 addresses on Windows: the adapters of GetAdaptersAddresses, judged
// by type, state and description, and the default route's interface.

#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format off: the IP helper's declarations need the socket headers first.
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "platform/network_interfaces.h"
#include "platform/windows/system_network.h"
#include "platform/windows/utf16.h"

namespace cantorio {

namespace {

// Adapters of virtual machines, Hyper-V's switches and VPN taps, by what their drivers
// call them: their addresses are this machine's own, never one a phone on the church's
// network reaches.
constexpr std::array<std::string_view, 6> kVirtualAdapterMarks = {"Hyper-V",   "VirtualBox", "VMware",
                                                                  "vEthernet", "TAP-",       "Virtual Ethernet"};

// The buffer GetAdaptersAddresses is first given (Microsoft's advice), and how many
// times a bigger one is tried when adapters appear in between.
constexpr ULONG kFirstBufferBytes = 15 * 1024;
constexpr int kMaxAttempts = 4;

bool is_virtual(const AdapterInfo& a) {
  return std::any_of(kVirtualAdapterMarks.begin(), kVirtualAdapterMarks.end(), [&](std::string_view mark) {
    return a.description.find(mark) != std::string::npos || a.friendly_name.find(mark) != std::string::npos;
  });
}

bool is_tunnel_or_loopback(unsigned long type) {
  return type == IF_TYPE_SOFTWARE_LOOPBACK || type == IF_TYPE_TUNNEL || type == IF_TYPE_PROP_VIRTUAL;
}

NetworkAddress::Kind kind_of(unsigned long type) {
  if (type == IF_TYPE_IEEE80211) return NetworkAddress::Kind::wifi;
  if (type == IF_TYPE_ETHERNET_CSMACD) return NetworkAddress::Kind::ethernet;
  return NetworkAddress::Kind::other;
}

}  // namespace

std::vector<AdapterInfo> network_adapters() {
  std::vector<AdapterInfo> out;
  std::vector<unsigned char> buffer(kFirstBufferBytes);
  ULONG size = static_cast<ULONG>(buffer.size());
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < kMaxAttempts && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result =
        ::GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
    AdapterInfo info;
    info.friendly_name = a->FriendlyName ? platform::utf8_from_utf16(a->FriendlyName) : std::string();
    info.description = a->Description ? platform::utf8_from_utf16(a->Description) : std::string();
    info.if_type = a->IfType;
    info.if_index = a->IfIndex;
    info.up = a->OperStatus == IfOperStatusUp;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      std::array<char, INET_ADDRSTRLEN> text{};
      const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
      if (::inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size()) != nullptr) info.ipv4.emplace_back(text.data());
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::optional<unsigned long> default_route_index() {
  // The interface Windows would send by toward any address: its choice weighs the route
  // and interface metrics together.
  DWORD index = 0;
  if (::GetBestInterface(0, &index) == NO_ERROR) return index;
  // Else the default route of the forwarding table with the lowest metric.
  ULONG size = 0;
  if (::GetIpForwardTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  auto* table = reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data());
  if (::GetIpForwardTable(table, &size, FALSE) != NO_ERROR) return std::nullopt;
  std::optional<unsigned long> best;
  DWORD best_metric = 0;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_IPFORWARDROW& row = table->table[i];
    if (row.dwForwardDest != 0 || row.dwForwardMask != 0) continue;
    if (!best || row.dwForwardMetric1 < best_metric) {
      best = row.dwForwardIfIndex;
      best_metric = row.dwForwardMetric1;
    }
  }
  return best;
}

std::vector<NetworkAddress> usable_network_addresses(const std::vector<AdapterInfo>& adapters,
                                                     std::optional<unsigned long> default_index) {
  std::vector<NetworkAddress> out;
  for (const auto& a : adapters) {
    if (!a.up || is_tunnel_or_loopback(a.if_type) || is_virtual(a)) continue;
    for (const auto& address : a.ipv4) {
      if (address.starts_with("169.254.") || address.starts_with("127.")) continue;
      const bool seen =
          std::any_of(out.begin(), out.end(), [&](const NetworkAddress& n) { return n.address == address; });
      if (seen) continue;
      out.push_back({address, a.friendly_name, kind_of(a.if_type), default_index && *default_index == a.if_index});
    }
  }
  std::stable_partition(out.begin(), out.end(), [](const NetworkAddress& n) { return n.default_route; });
  return out;
}

std::vector<NetworkAddress> usable_network_addresses() {
  return usable_network_addresses(network_adapters(), default_route_index());
}

std::vector<std::string> local_ipv4_addresses() {
  std::vector<std::string> out;
  for (auto& a : network_adapters()) {
    for (auto& address : a.ipv4) {
      if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(std::move(address));
    }
  }
  return out;
}

}  // namespace cantorio
