#include "http_server/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "http_server/capacity.h"
#include "http_server/listener.h"
#include "http_server/outbox.h"
#include "http_server/request_target.h"

namespace cantorio::http_server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Bytes read from a file per write: a response never holds more of it in memory.
constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;
// After a failed accept (no descriptor left, for one), the pause before the next try.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

// The body of every response: the small text, or the part of a file read one chunk at a
// time as the client takes it.
struct ResponseBody {
  struct value_type {
    std::string text;
    std::optional<FilePart> file;
  };

  static std::uint64_t size(const value_type& body) { return body.file ? body.file->length : body.text.size(); }

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(http::header<isRequest, Fields>& /*header*/, value_type& body) : body_(body) {}

    void init(beast::error_code& ec) {
      ec = {};
      if (body_.file) {
        remaining_ = body_.file->length;
        if (remaining_ > 0) body_.file->file.seek(body_.file->first, ec);
      }
    }

    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (!body_.file) {
        if (body_.text.empty()) return boost::none;
        return {{asio::buffer(body_.text), false}};
      }
      if (remaining_ == 0) return boost::none;
      if (!chunk_) chunk_ = std::make_unique<char[]>(kChunkBytes);
      const std::size_t want = remaining_ < kChunkBytes ? static_cast<std::size_t>(remaining_) : kChunkBytes;
      const std::size_t got = body_.file->file.read(chunk_.get(), want, ec);
      if (ec) return boost::none;
      // A file cut short since it was opened: its length was promised, so the
      // connection ends here.
      if (got == 0) {
        ec = beast::errc::make_error_code(beast::errc::io_error);
        return boost::none;
      }
      remaining_ -= got;
      return {{asio::const_buffer(chunk_.get(), got), remaining_ > 0}};
    }

   private:
    value_type& body_;
    std::uint64_t remaining_ = 0;
    std::unique_ptr<char[]> chunk_;
  };
};

// Bodies are read only for an admitted POST, after its header was judged.
using Parser = http::request_parser<http::string_body>;

class Session;

// Whether work from other threads (a late response, a WebSocket message) may still be
// posted to the server's thread: closed, under its mutex, before the thread stops.
struct Gate {
  std::mutex mutex;
  bool open = true;
  asio::io_context* io = nullptr;

  template <class F>
  void post(F&& f) {
    std::lock_guard lock(mutex);
    if (open) asio::post(*io, std::forward<F>(f));
  }
};

// What every connection of one server shares; touched on the server's thread only
// (the gate excepted).
struct Shared {
  Routes routes;
  Limits limits;
  Reach reach;
  std::string authority;
  Capacity connections{0, 0};  // HTTP connections now open (set with the limits)
  Capacity sockets{0, 0};      // WebSockets now open; none gives way for another
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  // Connections whose response a route owes; released before the I/O context goes.
  std::set<std::shared_ptr<Session>> waiting;
};

Response refusal(unsigned status) {
  Response r = Response::empty(status);
  r.close = true;
  return r;
}

bool is_bodiless(const Parser& parser) {
  const auto length = parser.content_length();
  return !parser.chunked() && parser.get().count(http::field::transfer_encoding) == 0 && !(length && *length > 0);
}

// The request as a route sees it, its body not yet read.
std::optional<Request> checked_request(const Parser& parser, const std::string& remote_address) {
  const auto& req = parser.get();
  auto path = path_segments(req.target());
  if (!path) return std::nullopt;
  Request request;
  request.head = req.method() == http::verb::head;
  request.path = std::move(*path);
  request.remote_address = remote_address;
  for (const auto& field : req) request.fields.emplace_back(field.name_string(), field.value());
  return request;
}

// What to do with a request whose header has been read.
struct Verdict {
  enum class Kind { kRespond, kReadBody, kUpgrade } kind = Kind::kRespond;
  Response response;               // kRespond
  std::optional<Request> request;  // kReadBody, kUpgrade
  std::optional<Upgrade> upgrade;  // kUpgrade
  bool trusted = false;            // the request showed the program's secret
};

Verdict respond_with(Response r) {
  Verdict v;
  v.response = std::move(r);
  return v;
}

// A refusal decided from the header alone (a body, if any, is never read), the
// handler's response, a POST body to read, or a WebSocket to open. The routes' and the
// Host predicate's exceptions are caught by judge().
Verdict judge_unguarded(Shared& shared, const Parser& parser, const std::string& remote_address) {
  const auto& req = parser.get();
  const auto& routes = shared.routes;
  const bool post = req.method() == http::verb::post && routes.admit_post && routes.post;
  if (req.method() != http::verb::get && req.method() != http::verb::head && !post) {
    Response r = refusal(405);
    r.headers.emplace_back("Allow", routes.admit_post && routes.post ? "GET, HEAD, POST" : "GET, HEAD");
    return respond_with(std::move(r));
  }
  if (!post && !is_bodiless(parser)) return respond_with(refusal(413));
  const auto hosts = req.equal_range(http::field::host);
  if (hosts.first == hosts.second || std::next(hosts.first) != hosts.second ||
      !(shared.reach.host_allowed ? shared.reach.host_allowed(hosts.first->value())
                                  : hosts.first->value() == shared.authority)) {
    return respond_with(refusal(421));
  }
  auto request = checked_request(parser, remote_address);
  if (!request) return respond_with(refusal(400));
  const bool trusted = routes.trusted && routes.trusted(*request);

  if (post) {
    if (auto refused = routes.admit_post(*request)) {
      refused->close = true;
      return respond_with(std::move(*refused));
    }
    if (parser.chunked() || req.count(http::field::transfer_encoding) > 0) return respond_with(refusal(411));
    const auto length = parser.content_length();
    if (!length) return respond_with(refusal(411));
    if (*length > routes.max_body_bytes) return respond_with(refusal(413));
    Verdict v;
    v.kind = Verdict::Kind::kReadBody;
    v.request = std::move(request);
    v.trusted = trusted;
    return v;
  }
  if (routes.upgrade && websocket::is_upgrade(req)) {
    Upgrade upgrade = routes.upgrade(*request);
    if (upgrade.refusal) {
      upgrade.refusal->close = true;
      return respond_with(std::move(*upgrade.refusal));
    }
    if (!shared.sockets.make_room(remote_address)) return respond_with(refusal(503));
    Verdict v;
    v.kind = Verdict::Kind::kUpgrade;
    v.request = std::move(request);
    v.upgrade = std::move(upgrade);
    v.trusted = trusted;
    return v;
  }
  Verdict v = respond_with(routes.get(*request));
  v.trusted = trusted;
  return v;
}

Verdict judge(Shared& shared, const Parser& parser, const std::string& remote_address) {
  try {
    return judge_unguarded(shared, parser, remote_address);
  } catch (...) {
    return respond_with(refusal(500));
  }
}

// Runs one of a route's WebSocket callbacks; false when it threw.
template <class F, class... Args>
bool call_guarded(const F& f, Args&&... args) {
  if (!f) return true;
  try {
    f(std::forward<Args>(args)...);
    return true;
  } catch (...) {
    return false;
  }
}

// One WebSocket a route accepted: text messages in and out, pinged when idle.
class SocketSession : public std::enable_shared_from_this<SocketSession> {
 public:
  SocketSession(beast::tcp_stream stream, Shared& shared, WebSocketHandler handler, const std::string& address)
      : ws_(std::move(stream)),
        shared_(shared),
        handler_(std::move(handler)),
        outbox_(shared.limits.max_queued_messages, shared.limits.max_queued_bytes),
        id_(shared.sockets.add(address, nullptr)) {}
  ~SocketSession() { shared_.sockets.remove(id_); }
  SocketSession(const SocketSession&) = delete;
  SocketSession& operator=(const SocketSession&) = delete;

  void start(http::request<http::string_body> request, const std::string& protocol);
  void send(std::string text) {
    if (closing_ || close_wanted_) return;
    if (!outbox_.push(std::move(text))) return fell_behind();
    if (!writing_) write_next();
  }
  void send_latest(std::string text) {
    if (closing_ || close_wanted_) return;
    if (!outbox_.put_latest(std::move(text))) return fell_behind();
    if (!writing_) write_next();
  }
  // The close waits for the messages already queued (a refusal goes out before it).
  void close(websocket::close_reason reason) {
    if (closing_ || close_wanted_ || !open_) return;
    close_wanted_ = std::move(reason);
    if (!writing_) write_next();
  }

 private:
  void read_next() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->ended();
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      // A socket on its way out hands its route nothing more.
      const bool wanted = self->ws_.got_text() && !self->closing_ && !self->close_wanted_;
      if (wanted && !call_guarded(self->handler_.message, self->peer(), text)) return self->failed();
      self->read_next();
    });
  }
  // The reader is so far behind that a close frame would wait behind the backlog too:
  // the connection ends at once and what it held is given back.
  void fell_behind() {
    outbox_.clear();
    closing_ = true;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
  }
  // A callback of the route threw: this socket ends (1011), the others go on.
  void failed() {
    close(websocket::close_reason(websocket::close_code::internal_error));
    read_next();
  }
  // Writes the next queued message, else the latest-only slot's, else the close wanted;
  // one write at a time.
  void write_next() {
    if (closing_) return;
    auto next = outbox_.take();
    if (!next) {
      std::string().swap(writing_text_);
      if (close_wanted_) {
        closing_ = true;
        ws_.async_close(*close_wanted_, [self = shared_from_this()](beast::error_code) { /* the read loop ends it */ });
      }
      return;
    }
    writing_text_ = std::move(*next);
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(writing_text_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) {
        self->outbox_.clear();
        std::string().swap(self->writing_text_);
        return;
      }
      self->write_next();
    });
  }
  void ended() {
    outbox_.clear();
    if (open_) call_guarded(handler_.closed, peer());
    open_ = false;
  }
  WebSocketPeer peer();

  websocket::stream<beast::tcp_stream> ws_;
  Shared& shared_;
  WebSocketHandler handler_;
  beast::flat_buffer buffer_;
  Outbox outbox_;
  Capacity::Id id_;
  std::string writing_text_;  // the message being written, alive until written
  std::optional<websocket::close_reason> close_wanted_;
  std::shared_ptr<WebSocketPeer::Link> link_;
  bool open_ = false;
  bool writing_ = false;
  bool closing_ = false;
};

}  // namespace

struct WebSocketPeer::Link {
  std::weak_ptr<SocketSession> session;
  std::shared_ptr<Gate> gate;
};

void WebSocketPeer::send(std::string text) const {
  if (!link_) return;
  link_->gate->post([session = link_->session, text = std::move(text)]() mutable {
    if (auto s = session.lock()) s->send(std::move(text));
  });
}

void WebSocketPeer::send_latest(std::string text) const {
  if (!link_) return;
  link_->gate->post([session = link_->session, text = std::move(text)]() mutable {
    if (auto s = session.lock()) s->send_latest(std::move(text));
  });
}

void WebSocketPeer::close() const { close(static_cast<std::uint16_t>(websocket::close_code::normal)); }

void WebSocketPeer::close(std::uint16_t code, std::string reason) const {
  if (!link_) return;
  link_->gate->post([session = link_->session, code, reason = std::move(reason)]() mutable {
    if (auto s = session.lock()) s->close(websocket::close_reason(static_cast<websocket::close_code>(code), reason));
  });
}

namespace {

WebSocketPeer SocketSession::peer() {
  if (!link_) link_ = std::make_shared<WebSocketPeer::Link>(WebSocketPeer::Link{weak_from_this(), shared_.gate});
  return WebSocketPeer(link_);
}

void SocketSession::start(http::request<http::string_body> request, const std::string& protocol) {
  // The stream's own deadline would end a socket that is merely quiet: the WebSocket's
  // timeouts take over, with pings that a live page answers on its own.
  beast::get_lowest_layer(ws_).expires_never();
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = shared_.limits.idle_timeout;
  timeout.idle_timeout = shared_.limits.idle_timeout;
  timeout.keep_alive_pings = true;
  ws_.set_option(timeout);
  ws_.read_message_max(shared_.limits.max_message_bytes);
  ws_.set_option(websocket::stream_base::decorator([protocol](websocket::response_type& res) {
    if (!protocol.empty()) res.set(http::field::sec_websocket_protocol, protocol);
    res.set(http::field::cache_control, "no-store");
  }));
  auto req = std::make_shared<http::request<http::string_body>>(std::move(request));
  ws_.async_accept(*req, [self = shared_from_this(), req](beast::error_code ec) {
    if (ec) return;
    self->open_ = true;
    if (!call_guarded(self->handler_.opened, self->peer())) return self->failed();
    self->read_next();
  });
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  // `remote_address` has had room made for it (see Capacity::make_room).
  Session(tcp::socket socket, Shared& shared, std::string remote_address)
      : stream_(std::move(socket)),
        shared_(shared),
        remote_address_(std::move(remote_address)),
        buffer_(shared.limits.max_header_bytes + kChunkBytes) {}
  ~Session() { shared_.connections.remove(id_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start() {
    id_ = shared_.connections.add(remote_address_, [weak = weak_from_this()] {
      // Idle, so only a read waits: it ends with the stream, and the session with it.
      if (auto self = weak.lock()) self->stream_.close();
    });
    read_next();
  }

 private:
  void read_next() {
    shared_.connections.set_idle(id_, true);
    parser_.emplace();
    parser_->header_limit(shared_.limits.max_header_bytes);
    // No body is read before its header was judged: the parser's own bound would turn a
    // large announced body into a parse error, where the header should be judged by its
    // method first.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(shared_.limits.idle_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    // At work from here on (a refusal too), until it waits for the next request.
    shared_.connections.set_idle(id_, false);
    if (ec == http::error::header_limit) return send(refusal(431), false, 11);
    // A header that is no HTTP gets a word back; a connection closed, reset or idle too
    // long simply ends, and the session with it.
    if (ec && ec != http::error::end_of_stream &&
        ec.category() == http::make_error_code(http::error::bad_target).category()) {
      return send(refusal(400), false, 11);
    }
    if (ec) return;
    const auto& req = parser_->get();
    Verdict verdict = judge(shared_, *parser_, remote_address_);
    if (verdict.trusted) shared_.connections.set_trusted(id_);
    switch (verdict.kind) {
      case Verdict::Kind::kRespond: return send(std::move(verdict.response), req.keep_alive(), req.version());
      case Verdict::Kind::kReadBody: return read_body(std::move(*verdict.request));
      case Verdict::Kind::kUpgrade: {
        auto socket = std::make_shared<SocketSession>(std::move(stream_), shared_, std::move(verdict.upgrade->handler),
                                                      remote_address_);
        socket->start(parser_->release(), verdict.upgrade->protocol);
        return;
      }
    }
  }

  // The body of an admitted POST, its length already within the route's bound.
  void read_body(Request request) {
    parser_->body_limit(shared_.routes.max_body_bytes);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this(), request = std::move(request)](beast::error_code ec, std::size_t) mutable {
          if (ec) return;
          request.body = std::move(self->parser_->get().body());
          self->hand_to_route(std::move(request));
        });
  }

  // The route answers when it can; the connection waits for it, and for nothing else.
  void hand_to_route(Request request) {
    shared_.waiting.insert(shared_from_this());
    std::weak_ptr<Session> weak = shared_from_this();
    auto gate = shared_.gate;
    Respond respond = [weak, gate](Response r) {
      gate->post([weak, r = std::move(r)]() mutable {
        if (auto self = weak.lock()) self->answered(std::move(r));
      });
    };
    try {
      shared_.routes.post(std::move(request), std::move(respond));
    } catch (...) {
      answered(refusal(500));
    }
  }

  void answered(Response r) {
    auto self = shared_from_this();
    if (shared_.waiting.erase(self) == 0) return;  // answered once already
    const auto& req = parser_->get();
    send(std::move(r), req.keep_alive(), req.version());
  }

  void send(Response r, bool keep_alive, unsigned version) {
    const bool head = parser_ && parser_->is_header_done() && parser_->get().method() == http::verb::head;
    close_ = r.close || !keep_alive;
    response_.emplace();
    response_->version(version);
    response_->result(r.status);
    for (const auto& [name, value] : r.headers) response_->set(name, value);
    response_->content_length(r.file ? r.file->length : r.body.size());
    response_->keep_alive(!close_);
    if (!head) {
      response_->body().text = std::move(r.body);
      response_->body().file = std::move(r.file);
    }
    serializer_.emplace(*response_);
    write_more();
  }

  // One piece at a time, so the stall timeout counts from the client's last progress.
  void write_more() {
    stream_.expires_after(shared_.limits.stall_timeout);
    http::async_write_some(stream_, *serializer_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
  }

  void on_written(beast::error_code ec) {
    if (ec) return;
    if (!serializer_->is_done()) return write_more();
    serializer_.reset();
    response_.reset();
    if (close_) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    read_next();
  }

  beast::tcp_stream stream_;
  Shared& shared_;
  std::string remote_address_;
  Capacity::Id id_ = 0;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::optional<http::response<ResponseBody>> response_;
  std::optional<http::response_serializer<ResponseBody>> serializer_;
  bool close_ = false;
};

}  // namespace

struct Server::Impl {
  Shared shared;  // first in, last out: the sessions' destructors still count on it
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  std::thread thread;
  std::uint16_t port = 0;

  void listen(std::uint16_t preferred_port) {
    beast::error_code ec;
    const asio::ip::address_v4 address =
        shared.reach.all_ipv4 ? asio::ip::address_v4::any() : asio::ip::address_v4::loopback();
    if (preferred_port != 0) {
      open_listener(acceptor, tcp::endpoint(address, preferred_port), ec);
      if (!ec) return;
    }
    open_listener(acceptor, tcp::endpoint(address, 0), ec);
    if (ec) throw std::runtime_error(ec.message());
  }

  void accept_next() {
    accept_one(acceptor, [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        retry.expires_after(kAcceptRetry);
        retry.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) accept_next();
        });
        return;
      }
      const auto remote = socket.remote_endpoint(ec);
      std::string address = ec ? std::string() : remote.address().to_string();
      if (ec || !shared.connections.make_room(address)) {
        socket.close(ec);
      } else {
        std::make_shared<Session>(std::move(socket), shared, std::move(address))->start();
      }
      accept_next();
    });
  }

  // An exception that escapes a handler (a route's work posted from another thread, a
  // failed allocation) ends that handler only: the loop goes on with the rest.
  void run() {
    for (;;) {
      try {
        io.run();
        return;
      } catch (...) {
      }
    }
  }
};

Server::Server(Handler handler, Limits limits) : Server(Routes{std::move(handler), {}, 0, {}, {}, {}}, limits) {}

Server::Server(Routes routes, Limits limits, std::uint16_t preferred_port, Reach reach)
    : impl_(std::make_unique<Impl>()) {
  impl_->shared.routes = std::move(routes);
  impl_->shared.limits = limits;
  impl_->shared.connections = Capacity(limits.max_connections, limits.max_connections_per_address);
  impl_->shared.sockets = Capacity(limits.max_websockets, limits.max_websockets_per_address);
  impl_->shared.reach = std::move(reach);
  impl_->shared.gate->io = &impl_->io;
  impl_->listen(preferred_port);
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->shared.authority = "127.0.0.1:" + std::to_string(impl_->port);
  impl_->accept_next();
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

Server::~Server() {
  {
    std::lock_guard lock(impl_->shared.gate->mutex);
    impl_->shared.gate->open = false;
  }
  impl_->io.stop();
  impl_->thread.join();
  // The connections still open close as the I/O context, holding their sessions, goes;
  // those waiting for a route's response go first, while their context is still there.
  impl_->shared.waiting.clear();
}

const std::string& Server::authority() const { return impl_->shared.authority; }

std::uint16_t Server::port() const { return impl_->port; }

}  // namespace cantorio::http_server
