#include "shell/bridge.h"

#include "base/arg_rejection.h"
#include "base/bounded_json.h"
#include "base/identity.h"
#include "shell/permissions.h"

namespace cantorio::shell {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

}  // namespace

std::string dump_json(const ojson& value) { return value.dump(-1, ' ', false, ojson::error_handler_t::replace); }

std::string Bridge::ok_envelope(const ojson& value) {
  ojson env = ojson::object();
  env["ok"] = true;
  env["value"] = value;
  return dump_json(env);
}

std::string Bridge::error_envelope(std::string_view text) {
  ojson env = ojson::object();
  env["ok"] = false;
  env["error"] = std::string(text);
  return dump_json(env);
}

FileDialogOptions parse_file_dialog_options(const json& options) {
  FileDialogOptions o;
  if (!options.is_object()) return o;
  if (auto it = options.find("title"); it != options.end() && it->is_string()) o.title = it->get<std::string>();
  if (auto it = options.find("multiple"); it != options.end() && it->is_boolean()) o.multiple = it->get<bool>();
  if (auto it = options.find("directory"); it != options.end() && it->is_boolean()) o.directory = it->get<bool>();
  if (auto it = options.find("defaultPath"); it != options.end() && it->is_string()) {
    o.default_path = it->get<std::string>();
  }
  if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      FileDialogFilter filter;
      if (auto n = f.find("name"); n != f.end() && n->is_string()) filter.name = n->get<std::string>();
      if (auto e = f.find("extensions"); e != f.end() && e->is_array()) {
        for (const auto& ext : *e) {
          if (ext.is_string() && !ext.get<std::string>().empty()) filter.extensions.push_back(ext.get<std::string>());
        }
      }
      if (!filter.extensions.empty()) o.filters.push_back(std::move(filter));
    }
  }
  return o;
}

Bridge::Bridge(OwnCommands commands, PageHost& host, std::shared_ptr<ByteStore> bytes, MainThreadPoster post,
               std::string window_label)
    : commands_(std::move(commands)),
      host_(host),
      bytes_(std::move(bytes)),
      post_(std::move(post)),
      label_(std::move(window_label)) {}

void Bridge::handle(std::string_view message, Reply reply) {
  json call = parse_bounded_json(message);
  if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    reply(error_envelope("invalid bridge message"));
    return;
  }
  const std::string cmd = call["cmd"].get<std::string>();
  json args = call.contains("args") ? call["args"] : json(nullptr);
  if (args.is_null()) args = json::object();

  // Only a page of the shell's own origin may reach anything.
  if (!host_.page_is_local()) {
    reply(error_envelope(permissions::not_allowed_text(cmd)));
    return;
  }

  if (commands_.has && commands_.has(cmd)) {
    if (!permissions::may_call_commands(label_)) {
      reply(error_envelope(permissions::not_allowed_text(cmd)));
      return;
    }
    auto bytes = bytes_;
    auto post = post_;
    commands_.invoke(cmd, args, [bytes, post, reply](CommandReply outcome) {
      // May run on a worker thread: build the reply here, deliver it on the main thread.
      std::string envelope;
      if (!outcome.ok) {
        envelope = error_envelope(outcome.error);
      } else if (auto* raw = std::get_if<std::vector<std::uint8_t>>(&outcome.value)) {
        const auto size = raw->size();
        ojson env = ojson::object();
        env["ok"] = true;
        env["bytes"] = bytes->put(std::move(*raw));
        env["size"] = size;
        envelope = dump_json(env);
      } else {
        envelope = ok_envelope(std::get<ojson>(outcome.value));
      }
      post([reply, envelope = std::move(envelope)]() mutable { reply(std::move(envelope)); });
    });
    return;
  }

  if (is_network_share_command(cmd)) {
    if (!network_share_) return reply(error_envelope(permissions::not_found_text(cmd)));
    if (!permissions::may_call_commands(label_)) return reply(error_envelope(permissions::not_allowed_text(cmd)));
    const NetworkShareAnswer answer = network_share_->answer(cmd, args);
    return reply(answer.ok ? ok_envelope(answer.value) : error_envelope(answer.error));
  }
  if ((!dialogs_ && cmd.starts_with("plugin:dialog|")) || (!projection_ && cmd.starts_with("plugin:projection|")) ||
      (!print_ && cmd == "plugin:webview|print")) {
    reply(error_envelope(permissions::not_found_text(cmd)));
    return;
  }
  switch (permissions::check(cmd, label_)) {
    case permissions::Verdict::kAllowed: run_facility(cmd, args, std::move(reply)); return;
    case permissions::Verdict::kNotAllowed: reply(error_envelope(permissions::not_allowed_text(cmd))); return;
    case permissions::Verdict::kUnknown: reply(error_envelope(permissions::not_found_text(cmd))); return;
  }
}

void Bridge::run_facility(const std::string& cmd, const json& args, Reply reply) {
  const std::string_view call = std::string_view(cmd).substr(cmd.find('|') + 1);
  const std::string_view area = std::string_view(cmd).substr(7, cmd.find('|') - 7);

  auto get_string = [&](std::string_view key, std::string& out) -> bool {
    const auto it = args.is_object() ? args.find(std::string(key)) : args.end();
    if (!args.is_object() || it == args.end()) {
      reply(error_envelope(missing_key_text(cmd, key)));
      return false;
    }
    if (!it->is_string()) {
      reply(error_envelope(wrong_type_text(cmd, key, *it, "a string")));
      return false;
    }
    out = it->get<std::string>();
    return true;
  };

  if (area == "app") {
    if (call == "name") return reply(ok_envelope(std::string(identity::kProductName)));
    if (call == "version") return reply(ok_envelope(std::string(identity::kVersion)));
    if (call == "identifier") return reply(ok_envelope(std::string(identity::kIdentifier)));
  } else if (area == "event") {
    std::string event;
    if (!get_string("event", event)) return;
    if (event.empty()) return reply(error_envelope(invalid_args_text(cmd, "event", "the event name is empty")));
    if (call == "listen") {
      const auto id = next_listener_++;
      listeners_.emplace(id, event);
      return reply(ok_envelope(id));
    }
    if (call == "unlisten") {
      const auto it = args.find("eventId");
      if (it == args.end()) return reply(error_envelope(missing_key_text(cmd, "eventId")));
      if (!it->is_number_unsigned() && !it->is_number_integer()) {
        return reply(error_envelope(wrong_type_text(cmd, "eventId", *it, "u64")));
      }
      const auto found = it->is_number_unsigned() || it->get<std::int64_t>() >= 0
                             ? listeners_.find(it->get<std::uint64_t>())
                             : listeners_.end();
      if (found != listeners_.end() && found->second == event) listeners_.erase(found);
      return reply(ok_envelope(nullptr));
    }
    if (call == "emit") {
      const auto it = args.find("payload");
      emit(event, it == args.end() ? ojson(nullptr) : ojson::parse(it->dump()));
      return reply(ok_envelope(nullptr));
    }
  } else if (area == "window") {
    if (call == "internal_toggle_maximize") {
      host_.toggle_maximize();
      return reply(ok_envelope(nullptr));
    }
    return reply(ok_envelope(ojson::parse(host_.window_query(call).dump())));
  } else if (area == "projection" && projection_) {
    if (call == "status") return reply(ok_envelope(projection_->status()));
    if (call == "close") return reply(ok_envelope(projection_->close()));
    if (call == "open") {
      std::optional<MonitorDescription> wanted;
      if (const auto it = args.find("monitor"); it != args.end() && !it->is_null()) {
        wanted = parse_monitor_description(*it);
        if (!wanted) {
          return reply(error_envelope(
              invalid_args_text(cmd, "monitor", "expected an object with the texts model and connector")));
        }
      }
      return reply(ok_envelope(projection_->open(wanted)));
    }
  } else if (area == "webview" && call == "print" && print_) {
    print_();
    return reply(ok_envelope(nullptr));
  } else if (area == "dialog" && call == "open") {
    const auto it = args.find("options");
    const FileDialogOptions options = parse_file_dialog_options(it == args.end() ? json::object() : *it);
    host_.show_open_dialog(options, [reply](const json& result) { reply(ok_envelope(ojson::parse(result.dump()))); });
    return;
  }
  reply(error_envelope(permissions::not_found_text(cmd)));
}

void Bridge::emit(const std::string& event, const ojson& payload) {
  ojson ids = ojson::array();
  for (const auto& [id, name] : listeners_) {
    if (name == event) ids.push_back(id);
  }
  if (ids.empty()) return;
  ojson message = ojson::object();
  message["event"] = event;
  message["payload"] = payload;
  message["ids"] = std::move(ids);
  host_.deliver_event(dump_json(message));
}

void Bridge::reset_page() { listeners_.clear(); }

}  // namespace cantorio::shell
