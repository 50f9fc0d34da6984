#pragma once
// The hub's shared state, private to the network share's rooms: the server, the sockets,
// the pending remotes, the penalties and the settings under one lock, and the Host check
// under its own, so that no phone's request waits for a settings file being written.
// Each room defines its own part of it: life cycle (hub.cpp), sockets (hub_sockets.cpp),
// proofs judged (hub_proofs.cpp), the operator's side (hub_operator.cpp, commands.cpp).

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "network_share/compressed_site.h"
#include "network_share/hub.h"
#include "network_share/penalties.h"
#include "network_share/sessions.h"
#include "network_share/settings.h"

namespace cantorio::network_share {

// A remote waiting for the operator's answer.
struct Pending {
  std::string name;
  SocketId socket = 0;
  std::string token_key;  // hex SHA-256 of the token it derives when accepted
};

// The Host names the server answers: every IPv4 of the machine, and loopback, on its port.
struct HostNames {
  std::mutex mutex;  // guards the two below; taken by every request
  std::uint16_t port = 0;
  std::vector<std::string> local;
  bool allowed(std::string_view host);
};

struct Hub::Impl : std::enable_shared_from_this<Impl> {
  using ojson = nlohmann::ordered_json;
  // The check of one proof: whether it was right (the client is accepted or refused).
  using Check = bool (Impl::*)(Client&, const ojson&);

  HubSetup setup;
  boost::asio::io_context timers{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::thread timer_thread;
  boost::asio::steady_timer address_poll{timers};  // touched on the timer thread only
  CompressedSite compressed_site;                  // has its own lock
  HostNames hosts;                                 // has its own lock, taken after `mutex`
  std::atomic<std::uint16_t> overlay_port{0};      // the overlay's Host check, lock-free
  std::mutex publishing;  // orders publishes, each sending after `mutex`: none overtakes another

  mutable std::mutex mutex;  // guards everything below
  Settings settings;
  std::unique_ptr<http_server::Server> server;
  std::string error;  // the port could not be opened
  std::optional<FirewallNote> firewall;
  std::vector<NetworkAddress> addresses;
  Sessions sessions;
  std::map<std::string, Pending> pending;  // by device
  Penalties penalties;
  std::uint64_t share_run = 0;  // counts starts and stops: the address poll of an older run ends
  std::optional<std::pair<std::string, std::int64_t>> pairing_key;  // hex key, expiry (ms)
  std::string state_message;
  // The overlay's loopback server and the sockets on it (never the phones': they end with
  // sharing, these do not).
  std::unique_ptr<http_server::Server> overlay;
  Sessions overlay_sessions;
  std::string overlay_error;

  explicit Impl(HubSetup s);
  // Runs `fn` on the timer thread after `wait`; what it throws ends only itself.
  void after(std::chrono::milliseconds wait, std::function<void()> fn);

  // Life cycle (hub.cpp).
  void start_locked();
  std::unique_ptr<http_server::Server> stop_locked();
  void arm_address_poll(std::uint64_t run);
  void refresh_addresses(std::uint64_t run);
  http_server::Response site(const http_server::Request& request);
  http_server::Upgrade open_socket(const http_server::Request& request);
  // The refusal of an upgrade that is not to the share's socket, or not from a page of the
  // server asked (its origin the address asked for); none for one that may open.
  static std::optional<http_server::Response> refuse_upgrade(const http_server::Request& request);

  // The overlay's loopback server (hub_overlay.cpp).
  void start_overlay();
  http_server::Response overlay_site(const http_server::Request& request);
  http_server::Upgrade open_overlay_socket(const http_server::Request& request);
  void overlay_opened(const http_server::WebSocketPeer& peer);
  void overlay_closed(const http_server::WebSocketPeer& peer);
  void overlay_message(const http_server::WebSocketPeer& peer, const std::string& text);

  // The operator's view of it (hub_operator.cpp).
  ojson status_locked() const;
  void changed_locked() const;
  Outcome<Done> save_locked();
  Outcome<ojson> kept_locked(const Outcome<Done>& saved) const;

  // Sockets (hub_sockets.cpp).
  void opened(const http_server::WebSocketPeer& peer, const std::string& address);
  void closed(const http_server::WebSocketPeer& peer);
  void message(const http_server::WebSocketPeer& peer, const std::string& text);
  // A message of one type, taken; false leaves it to be refused.
  using Take = bool (Impl::*)(Client&, const ojson&);
  bool ping(Client& c, const ojson& m);
  bool hello(Client& c, const ojson& m);
  bool overlay_hello(Client& c, const ojson& m);
  bool pair_request(Client& c, const ojson& m);
  bool remote_command(Client& c, const ojson& m);
  void refuse(Client& c, std::string_view reason, std::string_view message, std::uint16_t code);
  void reject_message(Client& c);
  void accept_view(Client& c, protocol::View view);
  void attempt(Client& c, const ojson& m, Check check, bool pin_guess);
  void judge(Client& c, const ojson& m, Check check, bool pin_guess);

  // Proofs judged (hub_proofs.cpp).
  bool escenario_hello(Client& c, const ojson& m);
  bool control_hello(Client& c, const ojson& m);
  bool pair(Client& c, const ojson& m);
  void command(Client& c, const ojson& m);
  const Remote* remote_of(std::string_view device) const;
};

}  // namespace cantorio::network_share
