#include "http_server/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "http_server/request_target.h"

namespace cantorio::http_server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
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

using Parser = http::request_parser<http::empty_body>;

// What every connection of one server shares; touched on the server's thread only.
struct Shared {
  Handler handler;
  Limits limits;
  std::string authority;
  std::size_t open = 0;  // connections now open
};

Response refusal(unsigned status) {
  Response r = Response::empty(status);
  r.close = true;
  return r;
}

// The answer to a request whose header has been read: a refusal decided from the header
// alone (its body, if any, is never read), or the handler's response.
Response answer(Shared& shared, const Parser& parser) {
  const auto& req = parser.get();
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    Response r = refusal(405);
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  const auto length = parser.content_length();
  if (parser.chunked() || req.count(http::field::transfer_encoding) > 0 || (length && *length > 0)) {
    return refusal(413);
  }
  const auto hosts = req.equal_range(http::field::host);
  if (hosts.first == hosts.second || std::next(hosts.first) != hosts.second ||
      hosts.first->value() != shared.authority) {
    return refusal(421);
  }
  auto path = path_segments(req.target());
  if (!path) return refusal(400);

  Request request;
  request.head = req.method() == http::verb::head;
  request.path = std::move(*path);
  for (const auto& field : req) request.fields.emplace_back(field.name_string(), field.value());
  try {
    return shared.handler(request);
  } catch (const std::exception&) {
    return refusal(500);
  }
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Shared& shared)
      : stream_(std::move(socket)), shared_(shared), buffer_(shared.limits.max_header_bytes + kChunkBytes) {
    ++shared_.open;
  }
  ~Session() { --shared_.open; }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start() { read_next(); }

 private:
  void read_next() {
    parser_.emplace();
    parser_->header_limit(shared_.limits.max_header_bytes);
    // No body is ever read: the parser's own bound would turn a large announced body into
    // a parse error, where the header should be judged by its method first.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(shared_.limits.idle_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec == http::error::header_limit) return send(refusal(431), false, 11);
    // A header that is no HTTP gets a word back; a connection closed, reset or idle too
    // long simply ends, and the session with it.
    if (ec && ec != http::error::end_of_stream &&
        ec.category() == http::make_error_code(http::error::bad_target).category()) {
      return send(refusal(400), false, 11);
    }
    if (ec) return;
    const auto& req = parser_->get();
    send(answer(shared_, *parser_), req.keep_alive(), req.version());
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

  void accept_next() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        retry.expires_after(kAcceptRetry);
        retry.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) accept_next();
        });
        return;
      }
      if (shared.open >= shared.limits.max_connections) {
        socket.close(ec);
      } else {
        std::make_shared<Session>(std::move(socket), shared)->start();
      }
      accept_next();
    });
  }
};

Server::Server(Handler handler, Limits limits) : impl_(std::make_unique<Impl>()) {
  impl_->shared.handler = std::move(handler);
  impl_->shared.limits = limits;
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  beast::error_code ec;
  impl_->acceptor.open(loopback.protocol(), ec);
  if (!ec) impl_->acceptor.bind(loopback, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error(ec.message());
  impl_->shared.authority = "127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port());
  impl_->accept_next();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

Server::~Server() {
  impl_->io.stop();
  impl_->thread.join();
  // The connections still open close as the I/O context, holding their sessions, goes.
}

const std::string& Server::authority() const { return impl_->shared.authority; }

}  // namespace cantorio::http_server
