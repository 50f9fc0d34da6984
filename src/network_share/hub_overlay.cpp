// The live stream's overlay on the loopback: a server of its own on 127.0.0.1 for streaming
// software on this computer, up whether or not the projection is shared on the network.
// It serves the overlay page, the scripts and styles it is built from, and the one hymn's
// record and timed lyrics the page asks for; and the socket, on which the only view it
// accepts is the overlay's. Nothing of the bridge, the tracks, the operator's commands or
// the remotes is reachable from it.
#include <boost/asio/post.hpp>

#include <array>
#include <charconv>
#include <utility>

#include "base/bounded_json.h"
#include "network_share/hub_state.h"
#include "network_share/proofs.h"
#include "shell/bridge.h"

namespace cantorio::network_share {
namespace {

namespace hs = http_server;
using protocol::View;
using shell::dump_json;

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "25.json": a hymn's number followed by the suffix.
bool numbered(std::string_view name, std::string_view suffix) {
  if (!ends_with(name, suffix)) return false;
  const std::string_view digits = name.substr(0, name.size() - suffix.size());
  int n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc() && end == digits.data() + digits.size() && n > 0 && digits[0] != '0';
}

// What the overlay page is made of: itself, the built scripts, styles and fonts, and the
// record and timed lyrics of the hymn being sung.
bool overlay_file(const std::vector<std::string>& path) {
  if (path.empty()) return false;
  const std::string_view first = path[0];
  if (first == protocol::kOverlaySegment) {
    return path.size() == 1 ||
           (path.size() == 2 && (path[1].empty() || path[1] == "index.html" || path[1] == "_payload.json"));
  }
  if (first == "_nuxt") return path.size() >= 2;
  if (first == "data") return path.size() == 3 && path[1] == "himnos" && numbered(path[2], ".json");
  if (first == "srt") return path.size() == 2 && ends_with(path[1], ".srt") && path[1].size() <= 36;
  return false;
}

}  // namespace

hs::Limits overlay_limits() {
  hs::Limits limits;
  limits.max_websockets = 16;
  limits.max_websockets_per_address = 16;
  limits.max_connections = 64;
  limits.max_message_bytes = 4096;
  return limits;
}

void Hub::Impl::start_overlay() {
  std::weak_ptr<Impl> weak = weak_from_this();
  hs::Routes routes;
  routes.get = [weak](const hs::Request& request) {
    const auto self = weak.lock();
    return self ? self->overlay_site(request) : hs::Response::empty(503);
  };
  routes.upgrade = [weak](const hs::Request& request) {
    const auto self = weak.lock();
    if (!self) return hs::Upgrade{hs::Response::empty(503), {}, {}};
    return self->open_overlay_socket(request);
  };
  hs::Reach reach;  // 127.0.0.1 only
  reach.host_allowed = [weak](std::string_view host) {
    const auto self = weak.lock();
    if (!self) return false;
    const std::string suffix = ":" + std::to_string(self->overlay_port.load());
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  };
  std::unique_ptr<hs::Server> server;
  std::string failed;
  try {
    server = std::make_unique<hs::Server>(std::move(routes), setup.overlay_limits, setup.overlay_preferred_port,
                                          std::move(reach));
    overlay_port = server->port();
  } catch (const std::exception&) {
    failed = std::string(protocol::kOverlayPortErrorText);
  }
  std::lock_guard lock(mutex);
  overlay = std::move(server);
  overlay_error = std::move(failed);
  changed_locked();
}

hs::Response Hub::Impl::overlay_site(const hs::Request& request) {
  if (!overlay_file(request.path)) return hs::Response::empty(404);
  return compressed_site.answer(setup.site, request);
}

hs::Upgrade Hub::Impl::open_overlay_socket(const hs::Request& request) {
  hs::Upgrade upgrade;
  if (auto refusal = refuse_upgrade(request)) {
    upgrade.refusal = std::move(*refusal);
    return upgrade;
  }
  std::weak_ptr<Impl> weak = weak_from_this();
  upgrade.handler.opened = [weak](const hs::WebSocketPeer& peer) {
    if (const auto self = weak.lock()) self->overlay_opened(peer);
  };
  upgrade.handler.message = [weak](const hs::WebSocketPeer& peer, const std::string& text) {
    if (const auto self = weak.lock()) self->overlay_message(peer, text);
  };
  upgrade.handler.closed = [weak](const hs::WebSocketPeer& peer) {
    if (const auto self = weak.lock()) self->overlay_closed(peer);
  };
  return upgrade;
}

void Hub::Impl::overlay_opened(const hs::WebSocketPeer& peer) {
  std::lock_guard lock(mutex);
  Client fresh{peer, "127.0.0.1", proofs::random_hex(16)};
  fresh.replies_counted = setup.monotonic();
  // The overlay needs no PIN: it says so, as the phones' welcome does.
  peer.send(dump_json({{"type", "welcome"}, {"nonce", fresh.nonce}, {"time", setup.now_ms()}, {"pin", false}}));
  const SocketId id = overlay_sessions.add(std::move(fresh)).id;
  std::weak_ptr<Impl> weak = weak_from_this();
  after(setup.hello_timeout, [weak, id] {
    const auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex);
    Client* c = self->overlay_sessions.find(id);
    if (!c || c->view != View::kNone) return;
    c->peer.close(protocol::kClosePolicy);
    c->closing = true;
  });
}

void Hub::Impl::overlay_closed(const hs::WebSocketPeer& peer) {
  std::lock_guard lock(mutex);
  overlay_sessions.remove(peer);
}

void Hub::Impl::overlay_message(const hs::WebSocketPeer& peer, const std::string& text) {
  // The overlay's socket knows two messages only: the clock, and its one hello.
  static constexpr std::array<std::pair<std::string_view, Take>, 2> kOverlayMessages{{
      {"ping", &Impl::ping},
      {"hello", &Impl::overlay_hello},
  }};
  std::lock_guard lock(mutex);
  Client* found = overlay_sessions.find(peer);
  if (!found || found->closing) return;
  Client& c = *found;
  const ojson m = parse_bounded_json<ojson>(text);
  const auto type = m.is_object() ? m.find("type") : m.end();
  if (type != m.end() && type->is_string()) {
    for (const auto& [name, take] : kOverlayMessages) {
      if (name == type->get_ref<const std::string&>() && (this->*take)(c, m)) return;
    }
  }
  reject_message(c);
}

// {"type":"hello","view":"transmision"}: the overlay's first word; it then follows the state.
bool Hub::Impl::overlay_hello(Client& c, const ojson& m) {
  if (c.view != View::kNone) return false;
  const auto view = m.find("view");
  if (view == m.end() || !view->is_string() || view->get_ref<const std::string&>() != protocol::kOverlaySegment) {
    return false;
  }
  c.view = View::kTransmision;
  c.peer.send_latest(state_message);
  return true;
}

}  // namespace cantorio::network_share
