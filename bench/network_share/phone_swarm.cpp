// The simulated phones: one Boost.Beast WebSocket client each, every one on its own strand
// of the shared io_context, reading without pause as a phone's page does.

#include "phone_swarm.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

#include <charconv>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

namespace cantorio::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kSocketPath = "/__cantorio__/red";
// A connection and handshake that take longer than this count as failed.
constexpr std::chrono::seconds kHandshakeTimeout{10};

// A plain substring test, not a JSON parse: it matches only when key and value are written with no
// space around the colon, and at any depth of the message.
bool has_type(std::string_view message, std::string_view type) {
  const std::string needle = "\"type\":\"" + std::string(type) + "\"";
  return message.find(needle) != std::string_view::npos;
}

}  // namespace

// Recovers n from the "at" that the publisher set to kStateBase + n: an "at" of kStateBase + 7
// gives 7. Anything that is not a state, has no readable number or lies below kStateBase gives -1,
// which received() does not report.
std::int64_t publish_number(const std::string& message) {
  if (!has_type(message, "state")) return -1;
  const auto state = message.find("\"state\":{");
  if (state == std::string::npos) return -1;
  constexpr std::string_view kAt = "\"at\":";
  // The search starts at the state object, so an "at" earlier in the message is not taken for it.
  const auto at = message.find(kAt, state);
  if (at == std::string::npos) return -1;
  std::int64_t value = 0;
  const char* first = message.data() + at + kAt.size();
  const auto [end, err] = std::from_chars(first, message.data() + message.size(), value);
  if (err != std::errc() || value < kStateBase) return -1;
  return value - kStateBase;
}

// Shared by the phones, each of which holds a pointer back to it while it holds them; stop()
// breaks that cycle by emptying the list.
struct PhoneSwarm::Impl : std::enable_shared_from_this<PhoneSwarm::Impl> {
  struct Phone;

  Impl(asio::io_context& io_context, SwarmOptions o, SwarmEvents e)
      : io(io_context), options(o), events(std::move(e)) {}

  void launch_next();

  asio::io_context& io;
  SwarmOptions options;
  SwarmEvents events;
  // Guards next and phones, since launch_next() is called from the handlers of different phones,
  // which may run on different threads.
  std::mutex mutex;
  std::size_t next = 0;
  std::vector<std::shared_ptr<Phone>> phones;
};

// The stream's executor is a strand, so one phone's completion handlers never overlap and its
// fields need no lock. Each pending operation captures a shared pointer that keeps the phone alive
// until its handler has run.
struct PhoneSwarm::Impl::Phone : std::enable_shared_from_this<Phone> {
  Phone(const std::shared_ptr<Impl>& o, std::size_t i) : owner(o), index(i), ws(asio::make_strand(o->io)) {}

  void start() {
    const auto self = shared_from_this();
    const tcp::endpoint server(asio::ip::make_address_v4("127.0.0.1"), owner->options.port);
    // Each phone a host of its own, as in a hall (the server caps what one host holds):
    // 127.1.x.y, the whole of 127/8 being this machine's.
    const asio::ip::address_v4 own(asio::ip::address_v4::uint_type{0x7F010000u} + 1 + index);
    beast::error_code bind_ec;
    auto& socket = beast::get_lowest_layer(ws).socket();
    socket.open(tcp::v4(), bind_ec);
    if (!bind_ec) socket.bind(tcp::endpoint(own, 0), bind_ec);
    if (bind_ec) return fail("bind", bind_ec, true);
    // One deadline spans both the connection and the handshake; it is not renewed between them.
    beast::get_lowest_layer(ws).expires_after(kHandshakeTimeout);
    beast::get_lowest_layer(ws).async_connect(server, [self](beast::error_code ec) { self->connected(ec); });
  }

  void connected(beast::error_code ec) {
    if (ec) return fail("connect", ec, true);
    const std::string host = "127.0.0.1:" + std::to_string(owner->options.port);
    ws.set_option(websocket::stream_base::decorator([origin = "http://" + host](websocket::request_type& request) {
      request.set(beast::http::field::origin, origin);
    }));
    const auto self = shared_from_this();
    ws.async_handshake(host, kSocketPath, [self](beast::error_code e) { self->handshaken(e); });
  }

  void handshaken(beast::error_code ec) {
    if (ec) return fail("handshake", ec, true);
    // Without this the handshake's deadline would still apply and cut off a later read.
    beast::get_lowest_layer(ws).expires_never();
    owner->launch_next();
    read();
  }

  void read() {
    const auto self = shared_from_this();
    ws.async_read(buffer, [self](beast::error_code ec, std::size_t) { self->received(ec); });
  }

  void received(beast::error_code ec) {
    if (ec) return fail("read", ec, false);
    const std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    if (has_type(text, "state")) {
      // Taken before any callback, so time spent waiting for the caller's lock does not count
      // towards the receipt.
      const auto at = std::chrono::steady_clock::now();
      if (!ready) {
        ready = true;
        if (owner->events.ready) owner->events.ready(index);
      }
      const std::int64_t n = publish_number(text);
      if (n >= 0 && owner->events.state) owner->events.state(index, n, at);
    } else if (has_type(text, "welcome")) {
      send(R"({"type":"hello","view":"sala"})");
      if (owner->options.pings > 0) send(ping());
    } else if (has_type(text, "pong")) {
      // Each pong releases the next ping, so one is under way at a time: with pings = 3, the third
      // pong sends nothing.
      if (pings_sent < owner->options.pings) send(ping());
    } else if (has_type(text, "refused")) {
      if (owner->events.lost) owner->events.lost(index, "refused: " + text);
    }
    read();
  }

  std::string ping() { return R"({"type":"ping","id":)" + std::to_string(++pings_sent) + "}"; }

  // One write at a time on a WebSocket stream: the rest wait their turn.
  void send(std::string text) {
    outbox.push_back(std::move(text));
    // A size of one means no write was pending. Otherwise the running write's handler goes on to
    // this text.
    if (outbox.size() == 1) write_front();
  }

  void write_front() {
    const auto self = shared_from_this();
    ws.text(true);
    ws.async_write(asio::buffer(outbox.front()), [self](beast::error_code ec, std::size_t) {
      if (ec) return self->fail("write", ec, false);
      // The text leaves the queue only now, because the write reads directly from its storage.
      self->outbox.pop_front();
      if (!self->outbox.empty()) self->write_front();
    });
  }

  // Only the first failure counts. One before the socket opened also passes the connecting slot
  // on, so the remaining phones still get their turn.
  void fail(const char* step, beast::error_code ec, bool before_open) {
    if (lost) return;
    lost = true;
    if (before_open) owner->launch_next();
    if (ec != asio::error::operation_aborted && owner->events.lost) {
      owner->events.lost(index, std::string(step) + ": " + ec.message());
    }
  }

  void close() {
    const auto self = shared_from_this();
    // Posted to the strand so that the socket is not closed while one of this phone's handlers is
    // using it.
    asio::post(ws.get_executor(), [self] {
      // Set first, so the operations that the close aborts end in fail() without a report.
      self->lost = true;
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws).socket().close(ignored);
    });
  }

  std::shared_ptr<Impl> owner;
  std::size_t index;
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  std::deque<std::string> outbox;
  int pings_sent = 0;
  bool ready = false;
  bool lost = false;
};

void PhoneSwarm::Impl::launch_next() {
  std::shared_ptr<Phone> phone;
  {
    std::lock_guard lock(mutex);
    if (next >= phones.size()) return;
    phone = phones[next++];
  }
  // Called with the mutex released: a failed bind comes straight back here through fail(), and
  // would deadlock on it.
  phone->start();
}

PhoneSwarm::PhoneSwarm(asio::io_context& io, SwarmOptions options, SwarmEvents events)
    : impl_(std::make_shared<Impl>(io, options, std::move(events))) {
  // Done here and not in Impl's constructor, as each phone needs the finished shared pointer.
  // Nothing connects until start().
  for (std::size_t i = 0; i < options.phones; ++i) impl_->phones.push_back(std::make_shared<Impl::Phone>(impl_, i));
}

PhoneSwarm::~PhoneSwarm() = default;

void PhoneSwarm::start() {
  // Opens the first slots only; each phone that finishes its handshake or fails before it launches
  // the next.
  for (std::size_t i = 0; i < impl_->options.connecting_at_once; ++i) impl_->launch_next();
}

void PhoneSwarm::stop() {
  std::vector<std::shared_ptr<Impl::Phone>> phones;
  {
    std::lock_guard lock(impl_->mutex);
    // Once the list is empty, launch_next() finds nothing more to start.
    phones.swap(impl_->phones);
    impl_->next = 0;
  }
  for (const auto& p : phones) p->close();
}

}  // namespace cantorio::bench
