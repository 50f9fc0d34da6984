// The network share's life cycle: the hub's timer thread, starting and stopping the server,
// the one address poll while sharing, and what the server answers over HTTP.
#include "network_share/hub.h"

#include <boost/asio/post.hpp>

#include <algorithm>

#include "network_share/hub_state.h"

namespace cantorio::network_share {
namespace {

namespace asio = boost::asio;
namespace hs = http_server;

}  // namespace

hs::Limits lan_limits() {
  hs::Limits limits;
  limits.max_websockets = 1000;
  limits.max_connections = 1100;
  limits.max_message_bytes = 4096;
  return limits;
}

bool HostNames::allowed(std::string_view host) {
  std::lock_guard lock(mutex);
  const std::string suffix = ":" + std::to_string(port);
  if (host == "127.0.0.1" + suffix || host == "localhost" + suffix) return true;
  return std::any_of(local.begin(), local.end(), [&](const std::string& a) { return host == a + suffix; });
}

Hub::Impl::Impl(HubSetup s) : setup(std::move(s)) {
  if (!setup.now_ms) {
    setup.now_ms = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  if (!setup.monotonic) setup.monotonic = [] { return std::chrono::steady_clock::now(); };
  if (!setup.addresses) setup.addresses = usable_network_addresses;
  if (!setup.local_addresses) setup.local_addresses = local_ipv4_addresses;
  state_message = protocol::state_text(protocol::neutral_state(), nullptr);
}

void Hub::Impl::after(std::chrono::milliseconds wait, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(timers, wait);
  timer->async_wait([timer, fn = std::move(fn)](boost::system::error_code ec) {
    if (ec) return;
    try {
      fn();
    } catch (const std::exception&) {  // one timer's fault ends only that timer's work
    }
  });
}

void Hub::Impl::start_locked() {
  if (server) return;
  error.clear();
  firewall.reset();
  addresses = setup.addresses();
  std::weak_ptr<Impl> weak = weak_from_this();
  hs::Routes routes;
  routes.get = [weak](const hs::Request& request) {
    const auto self = weak.lock();
    return self ? self->site(request) : hs::Response::empty(503);
  };
  routes.upgrade = [weak](const hs::Request& request) {
    const auto self = weak.lock();
    if (!self) return hs::Upgrade{hs::Response::empty(503), {}, {}};
    return self->open_socket(request);
  };
  hs::Reach reach;
  reach.all_ipv4 = true;
  reach.host_allowed = [weak](std::string_view host) {
    const auto self = weak.lock();
    return self && self->hosts.allowed(host);
  };
  // A request that comes before the port is noted waits for the Host check's lock, held
  // until it is.
  std::unique_lock host_lock(hosts.mutex);
  hosts.local = setup.local_addresses();
  try {
    server = std::make_unique<hs::Server>(std::move(routes), setup.limits, setup.preferred_port, std::move(reach));
  } catch (const std::exception&) {
    error = std::string(protocol::kPortErrorText);
    return;
  }
  const std::uint16_t port = server->port();
  hosts.port = port;
  host_lock.unlock();
  if (setup.firewall) {
    asio::post(timers, [weak, port] {
      const auto self = weak.lock();
      if (!self) return;
      try {
        auto note = self->setup.firewall(port);
        std::lock_guard lock(self->mutex);
        if (!self->server || self->server->port() != port) return;
        self->firewall = std::move(note);
        self->changed_locked();
      } catch (const std::exception&) {  // no note: the panel says nothing of the firewall
      }
    });
  }
  asio::post(timers, [weak, run = ++share_run] {
    if (const auto self = weak.lock()) self->arm_address_poll(run);
  });
}

// Interfaces come and go (a laptop joins the Wi-Fi): the list, and the Host check, follow.
// One timer, rearmed by each poll and cancelled when sharing stops; a poll of an older
// run of sharing also finds its run over and ends.
void Hub::Impl::arm_address_poll(std::uint64_t run) {
  std::weak_ptr<Impl> weak = weak_from_this();
  address_poll.expires_after(setup.address_refresh);
  address_poll.async_wait([weak, run](boost::system::error_code ec) {
    const auto self = weak.lock();
    if (ec || !self) return;
    try {
      self->refresh_addresses(run);
    } catch (const std::exception&) {  // this poll is lost; the next one tries again
      self->arm_address_poll(run);
    }
  });
}

void Hub::Impl::refresh_addresses(std::uint64_t run) {
  {
    std::lock_guard lock(mutex);
    if (!server || share_run != run) return;
  }
  auto now = setup.addresses();
  auto local = setup.local_addresses();
  std::lock_guard lock(mutex);
  if (!server || share_run != run) return;
  {
    std::lock_guard host_lock(hosts.mutex);
    hosts.local = std::move(local);
  }
  const auto same = [](const NetworkAddress& a, const NetworkAddress& b) {
    return a.address == b.address && a.interface_name == b.interface_name && a.kind == b.kind;
  };
  if (!std::equal(now.begin(), now.end(), addresses.begin(), addresses.end(), same)) {
    addresses = std::move(now);
    changed_locked();
  }
  arm_address_poll(run);
}

// Takes the server out; the caller destroys it with the lock released (its thread may
// be waiting for the lock in a handler).
std::unique_ptr<hs::Server> Hub::Impl::stop_locked() {
  ++share_run;
  asio::post(timers, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->address_poll.cancel();
  });
  sessions.clear();
  pending.clear();
  firewall.reset();
  return std::move(server);
}

hs::Response Hub::Impl::site(const hs::Request& request) {
  // Nothing of the bridge, and no track: only the site's own files.
  if (!request.path.empty() && request.path[0] == protocol::kPrivateSegment) return hs::Response::empty(404);
  if (request.path.size() == 1 && request.path[0] == "sw.js") return hs::Response::empty(404);
  return compressed_site.answer(setup.site, request);
}

std::optional<hs::Response> Hub::Impl::refuse_upgrade(const hs::Request& request) {
  if (request.path.size() != 2 || request.path[0] != protocol::kPrivateSegment ||
      request.path[1] != protocol::kSocketSegment) {
    return hs::Response::empty(404);
  }
  const auto origin = request.header("Origin");
  const auto host = request.header("Host");
  if (!origin || !host || *origin != "http://" + std::string(*host)) return hs::Response::empty(403);
  return std::nullopt;
}

hs::Upgrade Hub::Impl::open_socket(const hs::Request& request) {
  hs::Upgrade upgrade;
  if (auto refusal = refuse_upgrade(request)) {
    upgrade.refusal = std::move(*refusal);
    return upgrade;
  }
  std::weak_ptr<Impl> weak = weak_from_this();
  upgrade.handler.opened = [weak, address = request.remote_address](const hs::WebSocketPeer& peer) {
    if (const auto self = weak.lock()) self->opened(peer, address);
  };
  upgrade.handler.message = [weak](const hs::WebSocketPeer& peer, const std::string& text) {
    if (const auto self = weak.lock()) self->message(peer, text);
  };
  upgrade.handler.closed = [weak](const hs::WebSocketPeer& peer) {
    if (const auto self = weak.lock()) self->closed(peer);
  };
  return upgrade;
}

Hub::Hub(HubSetup setup) : impl_(std::make_shared<Impl>(std::move(setup))) {
  Impl& impl = *impl_;
  impl.settings = load_settings(impl.setup.settings_file);
  // A file of an earlier version kept the keys themselves, open to others: rewrite it now.
  if (impl.settings.unsealed_keys) impl.save_locked();
  impl.work.emplace(asio::make_work_guard(impl.timers));
  impl.timer_thread = std::thread([&impl] { impl.timers.run(); });
  // The overlay's server starts off the caller's thread, so the program's start waits
  // for nothing of it; the operator's panel hears of its port when it listens.
  asio::post(impl.timers, [weak = std::weak_ptr<Impl>(impl_)] {
    const auto self = weak.lock();
    if (!self) return;
    try {
      self->start_overlay();
    } catch (const std::exception&) {  // no overlay this run; the phones' share is unharmed
    }
  });
  std::lock_guard lock(impl.mutex);
  if (impl.settings.enabled) impl.start_locked();
}

Hub::~Hub() {
  // The timer thread first: a start of the overlay's server still queued never runs.
  impl_->work.reset();
  impl_->timers.stop();
  if (impl_->timer_thread.joinable()) impl_->timer_thread.join();
  std::unique_ptr<hs::Server> server;
  std::unique_ptr<hs::Server> overlay;
  {
    std::lock_guard lock(impl_->mutex);
    server = impl_->stop_locked();
    overlay = std::move(impl_->overlay);
    impl_->overlay_sessions.clear();
  }
  server.reset();
  overlay.reset();
}

std::optional<std::uint16_t> Hub::port() const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->server) return std::nullopt;
  return impl_->server->port();
}

std::optional<std::uint16_t> Hub::overlay_port() const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->overlay) return std::nullopt;
  return impl_->overlay->port();
}

}  // namespace cantorio::network_share
