#include "shell/bridge.h"

#include <array>
#include <utility>

#include "base/arg_rejection.h"
#include "base/bounded_json.h"
#include "base/identity.h"
#include "shell/permissions.h"

namespace cantorio::shell {
namespace {

using ojson = nlohmann::ordered_json;

// The name of the event an event facility is called for: a text, not empty.
Outcome<std::string> event_name(const std::string& cmd, const ojson& args) {
  const auto event = required_arg(args, cmd, "event", ojson::value_t::string, "a string");
  if (!event) return Failure{event.error()};
  if ((*event)->get_ref<const std::string&>().empty()) {
    return Failure{invalid_args_text(cmd, "event", "the event name is empty")};
  }
  return (*event)->get<std::string>();
}

}  // namespace

// Compact output. Invalid UTF-8 in a string is replaced by U+FFFD; with the library's default
// handler, dump would throw.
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

FileDialogOptions parse_file_dialog_options(const ojson& options) {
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

// The host is held by reference and must outlive the bridge.
Bridge::Bridge(OwnCommands commands, PageHost& host, std::shared_ptr<ByteStore> bytes, MainThreadPoster post,
               std::string window_label)
    : commands_(std::move(commands)),
      host_(host),
      bytes_(std::move(bytes)),
      post_(std::move(post)),
      label_(std::move(window_label)) {}

void Bridge::handle(std::string_view message, Reply reply) {
  const ojson call = parse_bounded_json<ojson>(message);
  if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    reply(error_envelope("invalid bridge message"));
    return;
  }
  const std::string cmd = call["cmd"].get<std::string>();
  const auto given = call.find("args");
  const ojson args = given == call.end() || given->is_null() ? ojson::object() : *given;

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
    commands_.invoke(cmd, args, [bytes, post, reply](CommandOutcome outcome) {
      // May run on a worker thread: build the reply here, deliver it on the main thread.
      std::string envelope;
      if (!outcome) {
        envelope = error_envelope(outcome.error());
      } else if (auto* raw = std::get_if<std::vector<std::uint8_t>>(&outcome.value())) {
        const auto size = raw->size();
        ojson env = ojson::object();
        env["ok"] = true;
        env["bytes"] = bytes->put(std::move(*raw));
        env["size"] = size;
        envelope = dump_json(env);
      } else {
        envelope = ok_envelope(std::get<ojson>(outcome.value()));
      }
      post([reply, envelope = std::move(envelope)]() mutable { reply(std::move(envelope)); });
    });
    return;
  }

  if (is_network_share_command(cmd)) {
    if (!network_share_) return reply(error_envelope(permissions::not_found_text(cmd)));
    if (!permissions::may_call_commands(label_)) return reply(error_envelope(permissions::not_allowed_text(cmd)));
    const auto answer = network_share_->answer(cmd, args);
    return reply(answer ? ok_envelope(answer.value()) : error_envelope(answer.error()));
  }
  if (!facility_registered(cmd)) return reply(error_envelope(permissions::not_found_text(cmd)));
  switch (permissions::check(cmd, label_)) {
    case permissions::Verdict::kAllowed: run_facility(cmd, args, std::move(reply)); return;
    case permissions::Verdict::kNotAllowed: reply(error_envelope(permissions::not_allowed_text(cmd))); return;
    case permissions::Verdict::kUnknown: reply(error_envelope(permissions::not_found_text(cmd))); return;
  }
}

// The facilities a window may lack: an area ("plugin:dialog|", every call in it) or one
// call, each with whether this bridge has it. Without it, they are unknown.
bool Bridge::facility_registered(std::string_view cmd) const {
  static constexpr std::array<std::pair<std::string_view, bool (*)(const Bridge&)>, 3> kRegistrations{{
      {"plugin:dialog|", [](const Bridge& b) { return b.dialogs_; }},
      {"plugin:projection|", [](const Bridge& b) { return b.projection_ != nullptr; }},
      {"plugin:webview|print", [](const Bridge& b) { return static_cast<bool>(b.print_); }},
  }};
  for (const auto& [names, registered] : kRegistrations) {
    const bool area = names.ends_with('|');
    if ((area ? cmd.starts_with(names) : cmd == names) && !registered(*this)) return false;
  }
  return true;
}

void Bridge::run_facility(const std::string& cmd, const ojson& args, Reply reply) {
  // Every facility the permissions grant, and its handler.
  static constexpr std::array<std::pair<std::string_view, Facility>, 20> kFacilities{{
      {"plugin:app|name", &Bridge::app_name},
      {"plugin:app|version", &Bridge::app_version},
      {"plugin:app|identifier", &Bridge::app_identifier},
      {"plugin:event|listen", &Bridge::listen},
      {"plugin:event|unlisten", &Bridge::unlisten},
      {"plugin:event|emit", &Bridge::emit_from_page},
      {"plugin:window|title", &Bridge::query_window},
      {"plugin:window|inner_size", &Bridge::query_window},
      {"plugin:window|outer_size", &Bridge::query_window},
      {"plugin:window|scale_factor", &Bridge::query_window},
      {"plugin:window|is_maximized", &Bridge::query_window},
      {"plugin:window|is_fullscreen", &Bridge::query_window},
      {"plugin:window|is_focused", &Bridge::query_window},
      {"plugin:window|is_visible", &Bridge::query_window},
      {"plugin:window|internal_toggle_maximize", &Bridge::toggle_maximize},
      {"plugin:dialog|open", &Bridge::open_dialog},
      {"plugin:projection|status", &Bridge::status_of_projection},
      {"plugin:projection|open", &Bridge::open_projection},
      {"plugin:projection|close", &Bridge::close_projection},
      {"plugin:webview|print", &Bridge::print_page},
  }};
  for (const auto& [name, facility] : kFacilities) {
    if (name == cmd) return (this->*facility)(cmd, args, reply);
  }
  reply(error_envelope(permissions::not_found_text(cmd)));
}

void Bridge::app_name(const std::string&, const ojson&, Reply& reply) {
  reply(ok_envelope(std::string(identity::kProductName)));
}

void Bridge::app_version(const std::string&, const ojson&, Reply& reply) {
  reply(ok_envelope(std::string(identity::kVersion)));
}

void Bridge::app_identifier(const std::string&, const ojson&, Reply& reply) {
  reply(ok_envelope(std::string(identity::kIdentifier)));
}

void Bridge::listen(const std::string& cmd, const ojson& args, Reply& reply) {
  auto event = event_name(cmd, args);
  if (!event) return reply(error_envelope(event.error()));
  const auto id = next_listener_++;
  listeners_.emplace(id, std::move(*event));
  reply(ok_envelope(id));
}

void Bridge::unlisten(const std::string& cmd, const ojson& args, Reply& reply) {
  const auto event = event_name(cmd, args);
  if (!event) return reply(error_envelope(event.error()));
  const auto it = args.find("eventId");
  if (it == args.end()) return reply(error_envelope(missing_key_text(cmd, "eventId")));
  if (!it->is_number_unsigned() && !it->is_number_integer()) {
    return reply(error_envelope(wrong_type_text(cmd, "eventId", *it, "u64")));
  }
  const auto found = it->is_number_unsigned() || it->get<std::int64_t>() >= 0
                         ? listeners_.find(it->get<std::uint64_t>())
                         : listeners_.end();
  if (found != listeners_.end() && found->second == *event) listeners_.erase(found);
  reply(ok_envelope(nullptr));
}

void Bridge::emit_from_page(const std::string& cmd, const ojson& args, Reply& reply) {
  const auto event = event_name(cmd, args);
  if (!event) return reply(error_envelope(event.error()));
  const auto it = args.find("payload");
  emit(*event, it == args.end() ? ojson(nullptr) : *it);
  reply(ok_envelope(nullptr));
}

void Bridge::query_window(const std::string& cmd, const ojson&, Reply& reply) {
  reply(ok_envelope(host_.window_query(std::string_view(cmd).substr(cmd.find('|') + 1))));
}

void Bridge::toggle_maximize(const std::string&, const ojson&, Reply& reply) {
  host_.toggle_maximize();
  reply(ok_envelope(nullptr));
}

void Bridge::open_dialog(const std::string&, const ojson& args, Reply& reply) {
  const auto it = args.find("options");
  const FileDialogOptions options = parse_file_dialog_options(it == args.end() ? ojson::object() : *it);
  host_.show_open_dialog(options, [reply](const ojson& result) { reply(ok_envelope(result)); });
}

void Bridge::status_of_projection(const std::string&, const ojson&, Reply& reply) {
  reply(ok_envelope(projection_->status()));
}

void Bridge::open_projection(const std::string& cmd, const ojson& args, Reply& reply) {
  std::optional<MonitorDescription> wanted;
  if (const auto it = args.find("monitor"); it != args.end() && !it->is_null()) {
    wanted = parse_monitor_description(*it);
    if (!wanted) {
      return reply(
          error_envelope(invalid_args_text(cmd, "monitor", "expected an object with the texts model and connector")));
    }
  }
  reply(ok_envelope(projection_->open(wanted)));
}

void Bridge::close_projection(const std::string&, const ojson&, Reply& reply) {
  reply(ok_envelope(projection_->close()));
}

void Bridge::print_page(const std::string&, const ojson&, Reply& reply) {
  print_();
  reply(ok_envelope(nullptr));
}

void Bridge::emit(const std::string& event, const ojson& payload) {
  ojson ids = ojson::array();
  // Every listener id for the event goes into one message, so the host delivers once however many
  // there are, and not at all when there are none.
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

// For a new page, whose predecessor's listeners are gone. The id counter is not reset, so an id
// from the old page does not match a new listener.
void Bridge::reset_page() { listeners_.clear(); }

}  // namespace cantorio::shell
