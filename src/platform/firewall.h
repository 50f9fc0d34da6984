#pragma once
// Whether the system's firewall would keep phones on the local network from reaching a
// TCP port of this program, with the step that opens it. The check is a best guess from
// the firewall's own configuration: a note where in doubt is better than phones that
// silently fail to connect.

#include <cstdint>
#include <optional>
#include <string>

namespace cantorio {

struct FirewallNote {
  std::string message;  // what the operator reads (Spanish)
  std::string step;     // the exact command or step that allows the port
};

// The firewalls the program knows how to advise about.
enum class FirewallKind { ufw, firewalld, windows_defender };

// The note for `kind` and `port`: all the texts live in one table (firewall.cpp).
FirewallNote firewall_note(FirewallKind kind, std::uint16_t port);

// A note when the system's firewall is on and nothing in it lets inbound TCP `port`
// (Windows: this program) through; nullopt when the port looks open or no firewall is known.
std::optional<FirewallNote> firewall_blocks(std::uint16_t port);

}  // namespace cantorio
