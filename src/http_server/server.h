#pragma once
// The program's HTTP server on the loopback: it listens on 127.0.0.1 on a port of the
// system's choosing, runs its own I/O thread, and hands each request that passes its
// checks to its routes. The checks and bounds protect the program from any other local
// process or page: a request is refused from its header alone when it carries a body or
// a method other than GET and HEAD (unless a route admits that POST's header, and then
// only a body of bounded length is read), names another host (a page of another site
// whose name resolves to 127.0.0.1), or has a malformed path; a connection is closed
// when the client closes it, when it idles, and when a cap is reached (see Capacity: an
// idle connection gives way to a new one, first one of the address that holds the most).
// WebSockets that a route accepts count under caps of their own and are pinged when
// idle, so a page that stays open keeps its socket and a silent client loses it; what a
// socket has to send is bounded, and a socket whose reader falls behind it is closed.
// No exception of a route or callback ends the server: it fails its own request (500)
// or closes its own socket (1011).
// The same server can face the local network instead (see Reach): it then listens on
// every IPv4 address and answers the Host names a predicate admits.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http_server/message.h"

namespace cantorio::http_server {

struct Limits {
  // How long a connection may wait for its next request, or for the rest of a header.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
  // How long a response may wait for the client to take more of it: a paused player
  // stops reading, so this is generous.
  std::chrono::milliseconds stall_timeout{std::chrono::minutes(2)};
  // Connections open at once, and from one client address; a connection over either cap
  // closes an idle one to make room, or is closed itself when none is idle. Both caps
  // per address are generous: phones behind a router that translates addresses all come
  // from the router's one address.
  std::size_t max_connections = 32;
  std::size_t max_connections_per_address = 128;
  // Bytes of a request's start line and header fields.
  std::uint32_t max_header_bytes = 16 * 1024;
  // WebSockets open at once, and from one client address; an upgrade beyond either is
  // refused (503).
  std::size_t max_websockets = 4;
  std::size_t max_websockets_per_address = 50;
  // Messages, and their bytes, one WebSocket may have waiting to be sent (its latest-only
  // message included); a send that would pass either closes the socket at once, since a
  // reader that far behind would not read a close either.
  std::size_t max_queued_messages = 1024;
  std::size_t max_queued_bytes = std::size_t{1} << 20;
  // Bytes of one message a WebSocket client may send.
  std::size_t max_message_bytes = std::size_t{64} * 1024;
};

// Answers one checked request; runs on the server's thread, so it must not wait long.
using Handler = std::function<Response(const Request&)>;

// Sends the response to one request; call it exactly once, from any thread. After the
// server has stopped it does nothing.
using Respond = std::function<void(Response)>;

// One open WebSocket, as its route holds it: a handle that stays safe to use after the
// socket, or the whole server, has gone (it then does nothing).
class WebSocketPeer {
 public:
  struct Link;  // the server's side
  explicit WebSocketPeer(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  // Queues one text message; any thread. Messages go out in the order queued. One that
  // would pass the socket's bound (see Limits) closes the socket instead.
  void send(std::string text) const;
  // Puts one text message in the socket's latest-only slot; any thread. A message of the
  // slot not yet written is replaced, so a slow reader gets the newest one and never a
  // backlog. It goes out after the messages queued before it.
  void send_latest(std::string text) const;
  // Closes the socket (a normal close); any thread.
  void close() const;
  // Closes the socket with this close code and reason, after what is already queued.
  void close(std::uint16_t code, std::string reason = {}) const;
  // The same for every handle of one socket, and different for every other socket.
  const void* key() const { return link_.get(); }

 private:
  std::shared_ptr<Link> link_;
};

// What a route does with a WebSocket it accepted; each runs on the server's thread.
struct WebSocketHandler {
  std::function<void(const WebSocketPeer&)> opened;
  std::function<void(const WebSocketPeer&, const std::string& text)> message;
  std::function<void(const WebSocketPeer&)> closed;
};

// A route's answer to a WebSocket upgrade: accepted, or refused with `refusal`.
struct Upgrade {
  std::optional<Response> refusal;
  std::string protocol;  // the subprotocol the handshake answers with, if any
  WebSocketHandler handler;
};

// The server's routes. Only `get` is needed; without the others, POSTs are refused (405)
// and upgrade requests are plain GETs.
struct Routes {
  Handler get;  // GET and HEAD
  // Judges a POST from its header alone (its body empty): nothing admits it, a response
  // refuses it unread. An admitted POST whose announced length exceeds `max_body_bytes`
  // is refused too (413); one that sends no length is refused (411).
  std::function<std::optional<Response>(const Request&)> admit_post;
  std::size_t max_body_bytes = 0;
  // Answers an admitted POST with its body read; may answer later, from another thread.
  // The request's header fields are valid until `respond` is called.
  std::function<void(Request, Respond)> post;
  // Judges a WebSocket upgrade (a GET that asks for one) from its header.
  std::function<Upgrade(const Request&)> upgrade;
  // Whether a request shows this run's secret (the program's own window): its connection
  // is closed for room only after every idle one that did not.
  std::function<bool(const Request&)> trusted;
};

// Where a server listens and which Host names it answers.
struct Reach {
  // Every IPv4 address of the machine (0.0.0.0) instead of 127.0.0.1 alone.
  bool all_ipv4 = false;
  // Judges the Host of every request (with its port, as sent); empty: only authority().
  // Runs on the server's thread.
  std::function<bool(std::string_view host)> host_allowed;
};

class Server {
 public:
  // Listens and starts serving; throws std::runtime_error when it cannot listen.
  explicit Server(Handler handler, Limits limits = {});
  // The same with every route; `preferred_port` (0: none) is tried first, and the
  // system's choice taken when it is in use, so that a page's origin, and with it what
  // the page stored, stays the same from one run to the next.
  Server(Routes routes, Limits limits, std::uint16_t preferred_port = 0, Reach reach = {});
  ~Server();  // closes every connection and stops the thread
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "127.0.0.1:<port>": the one Host a request may name, and the start of every address.
  const std::string& authority() const;
  // The port listened on.
  std::uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cantorio::http_server
