// The firewall notes' texts, one table for every system.

#include "platform/firewall.h"

#include <string>

#include "base/identity.h"

namespace cantorio {

namespace {

// Every note starts with this text, so the switch below chooses only the step.
constexpr const char* kBlockedMessage = "El cortafuegos del sistema puede impedir que los teléfonos se conecten.";

}  // namespace

FirewallNote firewall_note(FirewallKind kind, std::uint16_t port) {
  const std::string p = std::to_string(port);
  switch (kind) {
    case FirewallKind::ufw: return {kBlockedMessage, "sudo ufw allow " + p + "/tcp"};
    case FirewallKind::firewalld:
      // The permanent rule goes only into the stored configuration; the reload after it puts the
      // rule into force.
      return {kBlockedMessage, "sudo firewall-cmd --add-port=" + p + "/tcp --permanent && sudo firewall-cmd --reload"};
    // Leaves the switch for the return below, whose step names the program instead of the port, so
    // `p` goes unused.
    case FirewallKind::windows_defender: break;
  }
  return {kBlockedMessage,
          "Abra «Firewall de Windows Defender» › «Permitir una aplicación o una característica a través de Firewall "
          "de Windows Defender», pulse «Cambiar la configuración» y marque «" +
              std::string(identity::kProductName) + "» para las redes privadas."};
}

}  // namespace cantorio
