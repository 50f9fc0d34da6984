#pragma once
// The native end of the page bridge, free of any GUI toolkit: it decodes one call of
// the page, checks it against the window's permissions, runs the program's own
// commands or the shell's facilities, and produces the reply the page-side relay
// understands. The platform backend only carries messages and implements PageHost.
//
// A call is JSON text {"cmd": <name>, "args": <object>}. A reply is JSON text:
//   {"ok": true,  "value": <JSON>}
//   {"ok": true,  "bytes": <token>, "size": <n>}   raw bytes, fetched once by token
//   {"ok": false, "error": <text>}                 the promise rejects with the text

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/command_outcome.h"
#include "shell/byte_store.h"
#include "shell/network_share_control.h"
#include "shell/page_events.h"
#include "shell/projection.h"

namespace cantorio::shell {

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::vector<FileDialogFilter> filters;
  std::string default_path;
};

// Reads the options object the page passes to `open` (unknown keys and values of the
// wrong type are ignored, as a dialog without them is still a dialog).
FileDialogOptions parse_file_dialog_options(const nlohmann::ordered_json& options);

// What the window backend does for the bridge. Called on the main thread.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // True while the page shown is one of the local origin.
  virtual bool page_is_local() const = 0;
  // Shows the file-open dialog; `done` gets null, a path, or an array of paths.
  virtual void show_open_dialog(const FileDialogOptions& options, std::function<void(nlohmann::ordered_json)> done) = 0;
  // Answers a read-only window query ("inner_size", "is_maximized", ...).
  virtual nlohmann::ordered_json window_query(std::string_view query) = 0;
  virtual void toggle_maximize() = 0;
  // Hands one event to the page: JSON text {"event", "payload", "ids"}.
  virtual void deliver_event(const std::string& event_json) = 0;
};

// The program's own commands, as the bridge reaches them. `done` may run on any thread.
struct OwnCommands {
  std::function<bool(std::string_view)> has;
  std::function<void(std::string_view, const nlohmann::ordered_json&, CommandCallback done)> invoke;
};

class Bridge {
 public:
  using Reply = std::function<void(std::string envelope)>;

  Bridge(OwnCommands commands, PageHost& host, std::shared_ptr<ByteStore> bytes, MainThreadPoster post,
         std::string window_label);

  // One call from the page; `reply` runs exactly once, on the main thread.
  void handle(std::string_view message, Reply reply);

  // Sends an event to the page's listeners of that name (main thread).
  void emit(const std::string& event, const nlohmann::ordered_json& payload);

  // A new document replaced the page: its listeners are gone.
  void reset_page();

  std::size_t listener_count() const { return listeners_.size(); }

  // Whether the dialog facility was registered; without it its calls are unknown.
  void set_dialogs_registered(bool registered) { dialogs_ = registered; }

  // The projection's audience window (facility "plugin:projection|..."); without it its
  // calls are unknown. Not owned; it outlives the bridge's use of it.
  void set_projection(ProjectionControl* projection) { projection_ = projection; }

  // Prints the page (facility "plugin:webview|print"): the backend shows its print dialog
  // and prints what the page shows; without it the call is unknown and the page prints on
  // its own. Runs on the main thread.
  void set_print(std::function<void()> print) { print_ = std::move(print); }

  // The network share's operator commands ("network_share_..."); without it they are
  // unknown. Not owned; it outlives the bridge's use of it.
  void set_network_share(NetworkShareControl* share) { network_share_ = share; }

  static std::string ok_envelope(const nlohmann::ordered_json& value);
  static std::string error_envelope(std::string_view text);

 private:
  // The shell's facilities, one handler each (see run_facility's table).
  using Facility = void (Bridge::*)(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  bool facility_registered(std::string_view cmd) const;
  void run_facility(const std::string& cmd, const nlohmann::ordered_json& args, Reply reply);
  void app_name(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void app_version(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void app_identifier(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void listen(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void unlisten(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void emit_from_page(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void query_window(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void toggle_maximize(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void open_dialog(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void status_of_projection(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void open_projection(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void close_projection(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);
  void print_page(const std::string& cmd, const nlohmann::ordered_json& args, Reply& reply);

  OwnCommands commands_;
  PageHost& host_;
  std::shared_ptr<ByteStore> bytes_;
  MainThreadPoster post_;
  std::string label_;
  std::map<std::uint64_t, std::string> listeners_;  // id -> event name
  std::uint64_t next_listener_ = 1;
  bool dialogs_ = true;
  ProjectionControl* projection_ = nullptr;
  std::function<void()> print_;
  NetworkShareControl* network_share_ = nullptr;
};

// JSON text, with anything that is not valid UTF-8 replaced rather than thrown on.
std::string dump_json(const nlohmann::ordered_json& value);

}  // namespace cantorio::shell
