#include "shell/app_window/bridge_host.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "http_server/request_target.h"
#include "shell/app_window/page_storage.h"
#include "shell/manifest.h"
#include "shell/site.h"
#include "track_server/access_token.h"
#include "track_server/track_response.h"

namespace cantorio::shell::app_window {
namespace {

namespace asio = boost::asio;
namespace hs = http_server;
using ojson = nlohmann::ordered_json;

// The private paths of the bridge, under the one prefix no page of the site uses.
constexpr std::string_view kPrivateSegment = "__cantorio__";
constexpr std::string_view kInvokeSegment = "invoke";
constexpr std::string_view kEventsSegment = "events";
// A call's JSON is small; an import names its file, it never carries it.
constexpr std::size_t kMaxCallBytes = std::size_t{1} << 20;

// Matches exactly two segments: "/__cantorio__/invoke" fits, "/__cantorio__/invoke/x" does not.
bool is_path(const hs::Request& request, std::string_view last) {
  return request.path.size() == 2 && request.path[0] == kPrivateSegment && request.path[1] == last;
}

// The comma-separated items of a header value, trimmed.
std::vector<std::string_view> list_items(std::string_view value) {
  // The items are views into the header's text, which must outlive them. "cantorio, token.abc"
  // gives "cantorio" and "token.abc"; empty items, as in "a,,b", are dropped.
  std::vector<std::string_view> items;
  while (!value.empty()) {
    const auto comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return items;
}

hs::Response refused(unsigned status) { return hs::Response::empty(status); }

// Every open page socket; the events of the program go to each of them, in order.
class SocketEvents final : public EventSink {
 public:
  void emit(std::string_view event, const ojson& payload) noexcept override {
    try {
      ojson message = ojson::object();
      message["event"] = std::string(event);
      message["payload"] = payload;
      const std::string text = dump_json(message);
      // The text is built before the lock is taken, but the sends happen under it, so events from
      // two threads are handed to every peer in the same order.
      std::lock_guard lock(mutex_);
      for (const auto& [key, peer] : peers_) peer.send(text);
    } catch (...) {
      // Sending is fire-and-forget.
    }
  }
  void add(const hs::WebSocketPeer& peer) {
    std::lock_guard lock(mutex_);
    peers_.emplace(peer.key(), peer);
  }
  void remove(const hs::WebSocketPeer& peer) {
    std::lock_guard lock(mutex_);
    peers_.erase(peer.key());
  }
  void close_all() {
    std::lock_guard lock(mutex_);
    for (const auto& [key, peer] : peers_) peer.close();
    peers_.clear();
  }

 private:
  std::mutex mutex_;
  // Keyed by peer.key() rather than by object, so that the peer passed to closed finds the entry
  // made by opened.
  std::map<const void*, hs::WebSocketPeer> peers_;
};

// The calls of the page storage's copy, answered beside the program's own commands. A
// save writes its file on a thread of its own, one at a time: a save that finds another
// still writing is refused, and the page tries again with its next one.
class StorageCalls final : public std::enable_shared_from_this<StorageCalls> {
 public:
  explicit StorageCalls(std::filesystem::path file) : copy_(std::move(file)) {}

  std::string revision() const { return copy_.revision(); }

  // The program's own commands with these two beside them.
  OwnCommands around(OwnCommands inner) {
    OwnCommands outer;
    outer.has = [has = std::move(inner.has)](std::string_view name) {
      return name == kReadStorageCommand || name == kSaveStorageCommand || (has && has(name));
    };
    outer.invoke = [self = shared_from_this(), invoke = std::move(inner.invoke)](
                       std::string_view name, const ojson& args, CommandCallback done) {
      if (name == kReadStorageCommand) return done(CommandValue(self->copy_.read()));
      if (name == kSaveStorageCommand) return self->save(args, std::move(done));
      invoke(name, args, std::move(done));
    };
    return outer;
  }

 private:
  void save(const ojson& args, CommandCallback done) {
    if (saving_.exchange(true)) return done(Failure{"a copy of the page's storage is being written"});
    const auto keys = args.find("keys");
    std::thread([self = shared_from_this(), keys = keys == args.end() ? ojson() : *keys, done = std::move(done)] {
      CommandOutcome reply = Failure{"unknown failure"};
      try {
        auto saved = self->copy_.save(keys);
        reply = saved ? CommandOutcome(CommandValue(ojson(std::move(saved).value()))) : Failure{saved.error()};
      } catch (const std::exception& e) {
        reply = Failure{std::string(e.what())};
      }
      self->saving_ = false;
      done(std::move(reply));
    }).detach();
  }

  PageStorageCopy copy_;
  std::atomic<bool> saving_{false};
};

}  // namespace

// The bridge runs on a thread of its own, the app window's stand-in for a main thread:
// the calls, their replies and the dialog's answer meet there, in order.
struct BridgeHost::Impl final : PageHost, std::enable_shared_from_this<Impl> {
  Context context;
  FileChooser choose_files;
  track_server::TrackService tracks;
  std::string token;
  std::string origin;
  std::shared_ptr<ByteStore> bytes = std::make_shared<ByteStore>();
  std::shared_ptr<SocketEvents> events = std::make_shared<SocketEvents>();
  std::shared_ptr<asio::io_context> loop = std::make_shared<asio::io_context>(1);
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread loop_thread;
  std::optional<Bridge> bridge;                        // loop thread only, once set
  std::shared_ptr<NetworkShareControl> network_share;  // loop thread only
  std::optional<hs::Server> server;
  std::shared_ptr<StorageCalls> storage;  // none: no copy of the page's storage kept

  explicit Impl(HostSetup& setup) : context(std::move(setup.context)), choose_files(std::move(setup.choose_files)) {}

  // Runs fn later on the loop thread, never inside this call, in the order posted from one thread.
  void post(std::function<void()> fn) const { asio::post(*loop, std::move(fn)); }

  // PageHost: the page reaching the bridge has shown the token and the origin already.
  bool page_is_local() const override { return true; }
  void show_open_dialog(const FileDialogOptions& options, std::function<void(ojson)> done) override {
    // The chooser may wait for the user as long as it likes; the bridge goes on.
    std::thread([choose = choose_files, options, done = std::move(done), loop = loop]() mutable {
      ojson chosen;
      try {
        chosen = choose(options);
      } catch (...) {
        chosen = nullptr;
      }
      asio::post(*loop, [done = std::move(done), chosen = std::move(chosen)] { done(chosen); });
    }).detach();
  }
  ojson window_query(std::string_view /*query*/) override { return nullptr; }
  void toggle_maximize() override {}
  // The page listens on its own side of the socket: every event goes to it by name.
  void deliver_event(const std::string& /*event_json*/) override {}

  hs::Response site(const hs::Request& request) const {
    // Without this the asset lookup would answer an unknown private path with the start page, its
    // last candidate.
    if (!request.path.empty() && request.path[0] == kPrivateSegment) return refused(404);
    // Token, kind and file name, as track_url() builds them. A wrong token is not refused here;
    // the path is then looked up as an asset.
    if (request.path.size() == 3 && track_server::same_token(tracks.token, request.path[0])) {
      return track_server::answer_track_request(tracks, request);
    }
    // No service worker: as in the toolkit's web view, the site works without one, and
    // the program's own files are never answered from an old cache.
    if (request.path.size() == 1 && request.path[0] == "sw.js") return refused(404);
    return site_asset(context.assets, request);
  }

  // A call or a track address shows one of this run's tokens: the window's own
  // connection, the last to give way when another local process holds the rest.
  bool shows_token(const hs::Request& request) const {
    if (request.path.size() == 3 && track_server::same_token(tracks.token, request.path[0])) return true;
    const auto given = request.header(kTokenHeader);
    return given && track_server::same_token(token, *given);
  }

  bool from_own_page(const hs::Request& request) const {
    const auto o = request.header("Origin");
    // A request without an Origin header counts as foreign, and the comparison is exact, port
    // included.
    return o && *o == origin;
  }

  std::optional<hs::Response> admit_call(const hs::Request& request) const {
    // An empty result admits the call. The path is checked first, so a wrong path gives 404
    // whatever its token, and a wrong origin or token gives 403.
    if (!is_path(request, kInvokeSegment)) return refused(404);
    const auto given = request.header(kTokenHeader);
    if (!from_own_page(request) || !given || !track_server::same_token(token, *given)) return refused(403);
    return std::nullopt;
  }

  void call(hs::Request request, hs::Respond respond) {
    std::weak_ptr<Impl> weak = weak_from_this();
    post([weak, body = std::move(request.body), respond = std::move(respond)]() mutable {
      const auto self = weak.lock();
      // The bridge is empty until the task posted by set_commands() has run; calls queued ahead of
      // it get 503.
      if (!self || !self->bridge) return respond(refused(503));
      // The callback holds the byte store itself, not the host, so a late reply can still fetch
      // its bytes.
      self->bridge->handle(body, [bytes = self->bytes, respond = std::move(respond)](std::string envelope) {
        respond(reply_response(*bytes, std::move(envelope)));
      });
    });
  }

  // The bridge's reply as the page takes it: the JSON envelope, or a command's raw
  // bytes themselves.
  static hs::Response reply_response(ByteStore& bytes, std::string envelope) {
    hs::Response r = hs::Response::empty(200);
    const auto parsed = nlohmann::json::parse(envelope, nullptr, false);
    // Only a top-level "bytes" string marks a raw result. An ordinary value sits under "value", so
    // a command returning an object with a "bytes" key is still sent as JSON. For example,
    // {"ok":true,"bytes":"<key>","size":5} becomes a five-byte body, and the size field is not
    // passed on. Text that does not parse is no object and goes out unchanged.
    if (parsed.is_object() && parsed.value("ok", false) && parsed.contains("bytes") && parsed["bytes"].is_string()) {
      auto taken = bytes.take(parsed["bytes"].get<std::string>());
      if (taken && *taken) {
        r.headers.emplace_back("Content-Type", "application/octet-stream");
        r.body.assign((*taken)->begin(), (*taken)->end());
        return r;
      }
      // Still status 200: the page reads the failure from the envelope.
      envelope = Bridge::error_envelope("bytes unavailable");
    }
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(envelope);
    return r;
  }

  hs::Upgrade open_events(const hs::Request& request) {
    hs::Upgrade upgrade;
    if (!is_path(request, kEventsSegment)) {
      upgrade.refusal = refused(404);
      return upgrade;
    }
    // Both must be offered, in either order. A page cannot set headers of its own on a WebSocket,
    // so the token travels as a subprotocol.
    bool ours = false, with_token = false;
    if (const auto offered = request.header("Sec-WebSocket-Protocol")) {
      for (const auto item : list_items(*offered)) {
        if (item == kEventsProtocol) ours = true;
        if (item.starts_with(kTokenProtocolPrefix) &&
            track_server::same_token(token, item.substr(kTokenProtocolPrefix.size()))) {
          with_token = true;
        }
      }
    }
    if (!from_own_page(request) || !ours || !with_token) {
      upgrade.refusal = refused(403);
      return upgrade;
    }
    // Names the plain protocol only, so the token is not echoed in the answer.
    upgrade.protocol = std::string(kEventsProtocol);
    // Weak, so a socket handler that runs after the sink is gone does nothing.
    std::weak_ptr<SocketEvents> weak = events;
    upgrade.handler.opened = [weak](const hs::WebSocketPeer& peer) {
      if (auto e = weak.lock()) e->add(peer);
    };
    upgrade.handler.closed = [weak](const hs::WebSocketPeer& peer) {
      if (auto e = weak.lock()) e->remove(peer);
    };
    return upgrade;
  }
};

BridgeHost::BridgeHost(HostSetup setup) : impl_(std::make_shared<Impl>(setup)) {
  Impl& impl = *impl_;
  if (!setup.page_storage_file.empty()) impl.storage = std::make_shared<StorageCalls>(setup.page_storage_file);
  impl.token = track_server::new_access_token();
  impl.tracks.token = track_server::new_access_token();
  impl.tracks.app = std::move(setup.library);
  impl.tracks.app.blocking = nullptr;

  hs::Routes routes;
  // The routes hold the host weakly: the server stops before the host goes.
  std::weak_ptr<Impl> weak = impl_;
  Impl* raw = impl_.get();
  routes.get = [raw](const hs::Request& request) { return raw->site(request); };
  routes.admit_post = [raw](const hs::Request& request) { return raw->admit_call(request); };
  routes.max_body_bytes = kMaxCallBytes;
  routes.post = [weak](hs::Request request, hs::Respond respond) {
    if (auto self = weak.lock()) self->call(std::move(request), std::move(respond));
  };
  routes.upgrade = [raw](const hs::Request& request) { return raw->open_events(request); };
  routes.trusted = [raw](const hs::Request& request) { return raw->shows_token(request); };
  impl.server.emplace(std::move(routes), setup.limits, setup.preferred_port);
  impl.origin = "http://" + impl.server->authority();
  impl.tracks.page_origin = impl.origin;
  impl.work.emplace(asio::make_work_guard(*impl.loop));
  impl.loop_thread = std::thread([loop = impl.loop] { loop->run(); });
}

BridgeHost::~BridgeHost() { stop(); }

void BridgeHost::stop() {
  Impl& impl = *impl_;
  // A second call, such as the destructor's after an explicit stop(), ends here.
  if (!impl.server) return;
  impl.events->close_all();
  impl.server.reset();
  impl.work.reset();
  // Tasks still queued are dropped; releasing the guard alone would make the join wait until all
  // of them had run.
  impl.loop->stop();
  if (impl.loop_thread.joinable()) impl.loop_thread.join();
}

std::shared_ptr<EventSink> BridgeHost::event_sink() const { return impl_->events; }

Outcome<std::string> BridgeHost::track_url(std::string_view kind, std::string_view file_name) const {
  return impl_->origin + "/" + impl_->tracks.token + "/" + std::string(kind) + "/" + hs::escape_segment(file_name);
}

void BridgeHost::set_commands(OwnCommands commands) {
  std::weak_ptr<Impl> weak = impl_;
  MainThreadPoster post = [weak](std::function<void()> fn) {
    if (auto self = weak.lock()) self->post(std::move(fn));
  };
  impl_->post([weak, commands = std::move(commands), post = std::move(post)]() mutable {
    const auto self = weak.lock();
    if (!self) return;
    if (self->storage) commands = self->storage->around(std::move(commands));
    self->bridge.emplace(std::move(commands), *self, self->bytes, std::move(post),
                         std::string(manifest::kMainWindow.label));
    self->bridge->set_dialogs_registered(static_cast<bool>(self->choose_files));
    self->bridge->set_network_share(self->network_share.get());
  });
}

void BridgeHost::set_network_share(std::shared_ptr<NetworkShareControl> share) {
  std::weak_ptr<Impl> weak = impl_;
  impl_->post([weak, share = std::move(share)]() mutable {
    const auto self = weak.lock();
    if (!self) return;
    // The bridge gets a bare pointer and this member owns the share. Both change within one loop
    // task, so no call sees the old pointer after its share is released.
    self->network_share = std::move(share);
    if (self->bridge) self->bridge->set_network_share(self->network_share.get());
  });
}

std::string BridgeHost::window_address() const {
  const std::string_view start_path = manifest::kStartUrl.substr(manifest::kOrigin.size());
  std::string address = impl_->origin + std::string(start_path) + std::string(kTokenFragmentPrefix) + impl_->token;
  if (impl_->storage) address += std::string(kStorageFragmentPrefix) + impl_->storage->revision();
  return address;
}

const std::string& BridgeHost::origin() const { return impl_->origin; }

}  // namespace cantorio::shell::app_window
