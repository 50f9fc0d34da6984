// The operator's commands as the page bridge names them, one handler each in a table.
#include <array>
#include <utility>

#include "base/arg_rejection.h"
#include "network_share/hub.h"

namespace cantorio::network_share {
namespace {

using ojson = nlohmann::ordered_json;
using Answer = Outcome<ojson>;

// One command's arguments, and the value of one key of the given type or the rejection text.
struct Args {
  std::string_view command;
  const ojson& args;

  // The outcome holds a pointer, not a copy of the value, so a handler tests the outcome first and
  // then goes through both, as in (*enabled)->get<bool>().
  Outcome<const ojson*> field(std::string_view key, ojson::value_t type, std::string_view expected) const {
    return required_arg(args, command, key, type, expected);
  }
};

using Handler = Answer (*)(Hub&, const Args&);

Answer status(Hub& hub, const Args&) { return hub.status(); }

Answer set_enabled(Hub& hub, const Args& a) {
  const auto enabled = a.field("enabled", ojson::value_t::boolean, "a boolean");
  if (!enabled) return Failure{enabled.error()};
  return hub.set_enabled((*enabled)->get<bool>());
}

Answer publish(Hub& hub, const Args& a) {
  // Looked up by hand because field() asks for one JSON type, while a state of any type is passed
  // on here. Arguments that are not an object count as lacking the key.
  const auto state = a.args.is_object() ? a.args.find("state") : a.args.end();
  if (state == a.args.end()) return Failure{missing_key_text(a.command, "state")};
  // Needs no object check of its own: a non-object has already returned for want of a state. The
  // mode is optional and reaches the hub as null when absent.
  const auto mode = a.args.find("mode");
  const auto published = hub.publish(*state, mode == a.args.end() ? ojson(nullptr) : *mode);
  if (!published) return Failure{published.error()};
  return ojson(nullptr);
}

Answer new_pairing_key(Hub& hub, const Args&) { return hub.new_pairing_key(); }

Answer answer_pairing(Hub& hub, const Args& a) {
  const auto device = a.field("device", ojson::value_t::string, "a string");
  if (!device) return Failure{device.error()};
  // Both arguments are checked before the hub is called, so a good device with a bad accept
  // changes nothing there.
  const auto accept = a.field("accept", ojson::value_t::boolean, "a boolean");
  if (!accept) return Failure{accept.error()};
  return hub.answer_pairing((*device)->get<std::string>(), (*accept)->get<bool>());
}

Answer revoke(Hub& hub, const Args& a) {
  const auto device = a.field("device", ojson::value_t::string, "a string");
  if (!device) return Failure{device.error()};
  return hub.revoke((*device)->get<std::string>());
}

Answer set_pin(Hub& hub, const Args& a) {
  const auto pin = a.field("pin", ojson::value_t::string, "a string");
  if (!pin) return Failure{pin.error()};
  return hub.set_pin((*pin)->get<std::string>());
}

// The count must follow the rows: one row too many does not compile, while one too few leaves an
// empty name with a null handler, which an empty command would match and call.
constexpr std::array<std::pair<std::string_view, Handler>, 7> kCommands{{
    {"network_share_status", status},
    {"network_share_set_enabled", set_enabled},
    {"network_share_publish", publish},
    {"network_share_new_pairing_key", new_pairing_key},
    {"network_share_answer_pairing", answer_pairing},
    {"network_share_revoke", revoke},
    {"network_share_set_pin", set_pin},
}};

}  // namespace

Answer Hub::answer(std::string_view command, const ojson& args) {
  for (const auto& [name, handler] : kCommands) {
    if (name == command) return handler(*this, Args{command, args});
  }
  return Failure{"Command " + std::string(command) + " not found"};
}

}  // namespace cantorio::network_share
