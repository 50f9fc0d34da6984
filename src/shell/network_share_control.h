#pragma once
// The operator's side of sharing the projection on the local network, as the page bridge
// reaches it: the commands named "network_share_..." that the shell answers itself (the
// network share in network_share/ implements them).

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/outcome.h"

namespace cantorio::shell {

// Whether a command is one of the network share's.
inline bool is_network_share_command(std::string_view command) { return command.starts_with("network_share_"); }

class NetworkShareControl {
 public:
  virtual ~NetworkShareControl() = default;
  // Answers one command: its value, or the text the page's promise rejects with; a name
  // it does not know is refused. Any thread; it does not wait on the network.
  virtual Outcome<nlohmann::ordered_json> answer(std::string_view command, const nlohmann::ordered_json& args) = 0;
};

}  // namespace cantorio::shell
