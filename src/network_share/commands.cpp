// The operator's commands as the page bridge names them, one handler each in a table.
#include <array>
#include <utility>

#include "base/arg_rejection.h"
#include "network_share/hub.h"

namespace cantorio::network_share {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using shell::NetworkShareAnswer;

NetworkShareAnswer ok(ojson value) { return NetworkShareAnswer{true, std::move(value), {}}; }
NetworkShareAnswer fail(std::string text) { return NetworkShareAnswer{false, nullptr, std::move(text)}; }
// A change that holds for this run even when the settings file could not keep it.
NetworkShareAnswer kept(ojson value, std::string unsaved) {
  return unsaved.empty() ? ok(std::move(value)) : fail(std::move(unsaved));
}

// One command's arguments: the value of one key of the given type, or the rejection text.
struct Args {
  const std::string& command;
  const json& args;
  std::string error;

  const json* field(std::string_view key, json::value_t type, std::string_view expected) {
    const auto it = args.is_object() ? args.find(std::string(key)) : args.end();
    if (!args.is_object() || it == args.end()) {
      error = missing_key_text(command, key);
      return nullptr;
    }
    if (it->type() != type) {
      error = wrong_type_text(command, key, *it, expected);
      return nullptr;
    }
    return &*it;
  }
};

using Handler = NetworkShareAnswer (*)(Hub&, Args&);

NetworkShareAnswer status(Hub& hub, Args&) { return ok(hub.status()); }

NetworkShareAnswer set_enabled(Hub& hub, Args& a) {
  const json* enabled = a.field("enabled", json::value_t::boolean, "a boolean");
  if (!enabled) return fail(a.error);
  std::string unsaved;
  ojson now = hub.set_enabled(enabled->get<bool>(), &unsaved);
  return kept(std::move(now), std::move(unsaved));
}

NetworkShareAnswer publish(Hub& hub, Args& a) {
  const auto state = a.args.is_object() ? a.args.find("state") : a.args.end();
  if (state == a.args.end()) return fail(missing_key_text(a.command, "state"));
  const auto mode = a.args.find("mode");
  std::string rejected = hub.publish(*state, mode == a.args.end() ? json(nullptr) : *mode);
  return rejected.empty() ? ok(nullptr) : fail(std::move(rejected));
}

NetworkShareAnswer new_pairing_key(Hub& hub, Args&) { return ok(hub.new_pairing_key()); }

NetworkShareAnswer answer_pairing(Hub& hub, Args& a) {
  const json* device = a.field("device", json::value_t::string, "a string");
  if (!device) return fail(a.error);
  const json* accept = a.field("accept", json::value_t::boolean, "a boolean");
  if (!accept) return fail(a.error);
  std::string unsaved;
  ojson now = hub.answer_pairing(device->get<std::string>(), accept->get<bool>(), &unsaved);
  return kept(std::move(now), std::move(unsaved));
}

NetworkShareAnswer revoke(Hub& hub, Args& a) {
  const json* device = a.field("device", json::value_t::string, "a string");
  if (!device) return fail(a.error);
  std::string unsaved;
  ojson now = hub.revoke(device->get<std::string>(), &unsaved);
  return kept(std::move(now), std::move(unsaved));
}

NetworkShareAnswer set_pin(Hub& hub, Args& a) {
  const json* pin = a.field("pin", json::value_t::string, "a string");
  if (!pin) return fail(a.error);
  std::string rejected = hub.set_pin(pin->get<std::string>());
  return rejected.empty() ? ok(hub.status()) : fail(std::move(rejected));
}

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

NetworkShareAnswer Hub::answer(std::string_view command, const json& args) {
  const std::string cmd(command);
  for (const auto& [name, handler] : kCommands) {
    if (name == command) {
      Args a{cmd, args, {}};
      return handler(*this, a);
    }
  }
  return fail("Command " + cmd + " not found");
}

}  // namespace cantorio::network_share
