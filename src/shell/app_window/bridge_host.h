#pragma once
// The app window's host: one loopback server that carries the embedded site (the same
// pack and lookup as the toolkit's web view), the library's tracks (the track server's
// rules), and the page bridge, for a browser engine that shows the site as an
// application window. The bridge takes `invoke` calls as POST requests to
// /__cantorio__/invoke and sends the program's events over one WebSocket,
// /__cantorio__/events. Both need this run's token (a header of every call, a
// subprotocol of the socket; never the request line), and the program's own origin.
// The window gets the token once, in the fragment of its address.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "audio_pack/context.h"
#include "audio_pack/event_sink.h"
#include "base/outcome.h"
#include "http_server/server.h"
#include "shell/application.h"
#include "shell/bridge.h"

namespace cantorio::shell::app_window {

// The header that carries the token on every call.
inline constexpr std::string_view kTokenHeader = "X-Cantorio-Token";
// The socket's subprotocols: this one, answered by the server, and the token's, this
// prefix and the token.
inline constexpr std::string_view kEventsProtocol = "cantorio";
inline constexpr std::string_view kTokenProtocolPrefix = "token.";
// The address fragment that hands the window its token: this prefix and the token.
inline constexpr std::string_view kTokenFragmentPrefix = "#token=";
// Where the program keeps a copy of the page's storage, the fragment goes on with this
// and the copy's revision (empty: no copy yet), so that a page whose storage is behind
// asks for the copy, and any other page asks nothing.
inline constexpr std::string_view kStorageFragmentPrefix = "&copia=";
// The calls of that copy: the copy itself, or null; and a save of the page's keys
// ({"keys": {<name>: <text>}}), answered with the new revision.
inline constexpr std::string_view kReadStorageCommand = "read_window_storage";
inline constexpr std::string_view kSaveStorageCommand = "save_window_storage";

// The page's file-open dialog in the app window: null when cancelled, a path, or an
// array of paths. It blocks, on a thread of its own.
using FileChooser = std::function<nlohmann::ordered_json(const FileDialogOptions&)>;

struct HostSetup {
  Context context;                   // the embedded site
  audio_pack::AppContext library;    // where the tracks come from (its executor unused)
  FileChooser choose_files;          // empty: the page has no file dialog
  std::uint16_t preferred_port = 0;  // tried first (see http_server::Server)
  http_server::Limits limits;
  // The file of the copy of the page's storage (see page_storage.h); empty: none kept.
  std::filesystem::path page_storage_file;
};

class BridgeHost {
 public:
  // Listens on 127.0.0.1 and serves the site and the tracks at once; bridge calls are
  // refused (503) until set_commands. Throws std::runtime_error when it cannot listen.
  explicit BridgeHost(HostSetup setup);
  ~BridgeHost();  // stops
  BridgeHost(const BridgeHost&) = delete;
  BridgeHost& operator=(const BridgeHost&) = delete;

  // Where the program's commands send their events: every open page socket. Any thread.
  std::shared_ptr<EventSink> event_sink() const;

  // The address of one track on this server (see track_server::TrackServer::track_url).
  Outcome<std::string> track_url(std::string_view kind, std::string_view file_name) const;

  // The program's own commands; once, before the window address is handed out.
  void set_commands(OwnCommands commands);
  // The network share's operator commands, answered by the host; kept while it runs.
  void set_network_share(std::shared_ptr<NetworkShareControl> share);

  // "http://127.0.0.1:<port>/online#token=<token>": the start page, the token in the
  // fragment only (and the storage copy's revision, where a copy is kept).
  std::string window_address() const;
  // "http://127.0.0.1:<port>": the one origin the bridge answers.
  const std::string& origin() const;

  // Closes every connection and stops the server; the object may then only be destroyed.
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace cantorio::shell::app_window
