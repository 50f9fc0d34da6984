// The server against clients that do not play fair, with real sockets on the loopback:
// one host holding every connection it can (idle, or sending its header a byte at a
// time), many WebSockets from one host, a WebSocket reader that never reads, routes and
// callbacks that throw, a restart while connections are in TIME_WAIT, and a child
// process started while the server listens. Other hosts are other loopback addresses
// (127.0.0.2, ...), as the server sees them.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http_server/server.h"
#include "raw_http.h"
#include "ws_client.h"

using namespace testing_support;
namespace hs = cantorio::http_server;
using namespace std::chrono_literals;

namespace {

// True once `done` holds, polled for at most `wait`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds wait = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A server whose GET answers the path's first segment, whose upgrade at /ws opens a
// socket, and whose pieces a test may replace; what the socket routes saw is counted.
struct TestServer {
  std::atomic<int> opened{0}, closed{0};
  std::mutex mutex;
  std::vector<hs::WebSocketPeer> peers;
  hs::Routes routes;
  hs::Limits limits;
  hs::WebSocketHandler socket;
  std::optional<hs::Server> server;

  TestServer() {
    routes.get = [](const hs::Request& request) {
      hs::Response r;
      r.body = request.path.empty() ? "" : request.path[0];
      return r;
    };
    routes.upgrade = [this](const hs::Request&) {
      hs::Upgrade upgrade;
      upgrade.handler = socket;
      auto opened_by_test = socket.opened;
      upgrade.handler.opened = [this, opened_by_test](const hs::WebSocketPeer& peer) {
        ++opened;
        {
          std::lock_guard lock(mutex);
          peers.push_back(peer);
        }
        if (opened_by_test) opened_by_test(peer);
      };
      upgrade.handler.closed = [this](const hs::WebSocketPeer&) { ++closed; };
      return upgrade;
    };
  }
  void start(std::uint16_t port = 0) { server.emplace(routes, limits, port); }
  int port() const { return server->port(); }
};

// Whether a GET of /<word> on a new connection from `from` is answered with <word>.
bool served(int port, const char* from, const std::string& word = "page") {
  RawConnection conn(port, from);
  if (!conn.connected() || !conn.send(raw_get(port, "/" + word))) return false;
  const auto reply = conn.read_reply(false, 5s);
  return reply && reply->status == 200 && reply->body == word;
}

}  // namespace

// One host that holds idle connections, or sends its headers a byte at a time, keeps
// no other host out; at the cap the connection idle longest gives way, of the host that
// holds the most.
TEST(HttpServerBounds, OneHostCannotTakeEveryConnection) {
  const struct {
    const char* name;
    std::string opening;  // what each of the host's connections sends, and then waits
    bool answered;        // the opening is a whole request, answered
  } cases[] = {
      {"idle connections", "", false},
      {"a header a byte at a time", "G", false},
      {"kept alive after a request", "GET /x HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer s;
    s.limits.max_connections = 16;
    s.limits.max_connections_per_address = 4;
    s.start();
    const int port = s.port();
    std::string opening = c.opening;
    if (const auto at = opening.find("%PORT%"); at != std::string::npos) opening.replace(at, 6, std::to_string(port));

    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < 40; ++i) {
      flood.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
      if (!opening.empty()) flood.back()->send(opening);
      if (c.answered) {
        ASSERT_TRUE(flood.back()->read_reply());
      }
    }
    for (const char* other : {"127.0.0.3", "127.0.0.1", "127.0.0.4"}) {
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(served(port, other)) << other;
    }
    // The host's own newest connections are those it keeps.
    EXPECT_TRUE(flood.front()->closed_by_server(5s));
    EXPECT_TRUE(served(port, "127.0.0.2"));
  }
}

// With every place taken by other hosts' idle connections, the host holding the most
// gives way; connections at work never do, and a new one then waits for none.
TEST(HttpServerBounds, AtTheWholeCapTheHostHoldingMostGivesWay) {
  TestServer s;
  std::mutex mutex;
  std::vector<hs::Respond> owed;
  s.routes.admit_post = [](const hs::Request&) { return std::optional<hs::Response>(); };
  s.routes.max_body_bytes = 16;
  s.routes.post = [&](const hs::Request&, hs::Respond respond) {
    std::lock_guard lock(mutex);
    owed.push_back(std::move(respond));
  };
  s.limits.max_connections = 6;
  s.limits.max_connections_per_address = 4;
  s.start();
  const int port = s.port();

  RawConnection a1(port, "127.0.0.2"), b1(port, "127.0.0.3"), b2(port, "127.0.0.3"), b3(port, "127.0.0.3");
  RawConnection b4(port, "127.0.0.3"), a2(port, "127.0.0.2");
  ASSERT_TRUE(a2.send(raw_get(port, "/one")));
  ASSERT_TRUE(a2.read_reply());
  EXPECT_TRUE(served(port, "127.0.0.4"));
  EXPECT_TRUE(b1.closed_by_server(5s)) << "the idle longest of the host holding most";
  ASSERT_TRUE(a1.send(raw_get(port, "/a1")));
  EXPECT_TRUE(a1.read_reply());

  // Six waiting for their answers: nothing gives way, a new connection is closed.
  std::vector<std::unique_ptr<RawConnection>> busy;
  for (std::size_t i = 0; i < 6; ++i) {
    busy.push_back(std::make_unique<RawConnection>(port, i % 2 ? "127.0.0.5" : "127.0.0.6"));
    ASSERT_TRUE(busy.back()->send(raw_get(port, "/post", "Content-Length: 1\r\n", "POST") + "x"));
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return owed.size() == i + 1;
    }));
  }
  RawConnection refused(port, "127.0.0.4");
  EXPECT_TRUE(refused.closed_by_server(5s));
  std::lock_guard lock(mutex);
  for (auto& respond : owed) respond(hs::Response::empty(204));
  for (auto& conn : busy) {
    const auto reply = conn->read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 204);
  }
}

// Another local process that holds the cap's every place keeps the program's own window
// (its requests show the run's secret) neither out nor cut off.
TEST(HttpServerBounds, TheProgramsOwnConnectionsGetThrough) {
  TestServer s;
  s.routes.trusted = [](const hs::Request& request) { return !request.path.empty() && request.path[0] == "secret"; };
  s.limits.max_connections = 8;
  s.start();
  const int port = s.port();

  RawConnection window(port);
  ASSERT_TRUE(window.send(raw_get(port, "/secret")));
  ASSERT_TRUE(window.read_reply());
  std::vector<std::unique_ptr<RawConnection>> others(40);
  for (auto& other : others) other = std::make_unique<RawConnection>(port);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(served(port, nullptr, "secret")) << "a new connection of the window";
  ASSERT_TRUE(window.send(raw_get(port, "/secret")));
  const auto again = window.read_reply();
  ASSERT_TRUE(again) << "the window's idle connection was kept";
  EXPECT_EQ(again->body, "secret");
}

// A thousand sockets from one host would keep every other host's socket out.
TEST(HttpServerBounds, WebSocketsAreCappedPerHost) {
  TestServer s;
  s.limits.max_websockets = 12;
  s.limits.max_websockets_per_address = 3;
  s.start();
  const int port = s.port();
  const std::string host = "127.0.0.1:" + std::to_string(port);

  std::vector<std::unique_ptr<WsClient>> flood;
  int admitted = 0;
  for (int i = 0; i < 20; ++i) {
    flood.push_back(std::make_unique<WsClient>());
    if (flood.back()->open(port, "/ws", "", host, "127.0.0.1", "127.0.0.2")) ++admitted;
  }
  EXPECT_EQ(admitted, 3);
  WsClient phone;
  EXPECT_TRUE(phone.open(port, "/ws", "", host, "127.0.0.1", "127.0.0.3"));
  EXPECT_TRUE(served(port, "127.0.0.2")) << "its page loads still";
  // A place given back is taken again.
  flood.clear();
  EXPECT_TRUE(eventually([&] { return s.closed == 3; }));
  WsClient again;
  EXPECT_TRUE(again.open(port, "/ws", "", host, "127.0.0.1", "127.0.0.2"));
}

// A client that sends and never reads, each message earning a reply: what waits for it
// stays within the bound, the socket is closed, and the others go on.
TEST(HttpServerBounds, ASocketWhoseReaderFallsBehindIsClosed) {
  TestServer s;
  const std::string reply(std::size_t{16} * 1024, 'r');
  std::atomic<int> answered{0};
  s.socket.message = [&reply, &answered](const hs::WebSocketPeer& peer, const std::string&) {
    peer.send(reply);
    ++answered;
  };
  s.start();
  const int port = s.port();

  WsClient reader;
  ASSERT_TRUE(reader.open(port, "/ws", ""));
  WsClient greedy;
  ASSERT_TRUE(greedy.open(port, "/ws", ""));
  ASSERT_TRUE(eventually([&] { return s.opened == 2; }));
  const long before_kb = memory_in_use_kb();
  // 64 MB of replies if all were kept; the server closes it long before.
  int sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (sent < 4096 && std::chrono::steady_clock::now() < deadline && greedy.send("{}")) {
    ++sent;
    // Every so often the client lets the server catch up: on a busy machine the whole burst
    // would otherwise sit in the socket's buffer before the server's thread ran at all.
    if (sent % 64 == 0) eventually([&] { return s.closed == 1 || answered >= sent; }, 2s);
  }
  EXPECT_TRUE(eventually([&] { return s.closed == 1; })) << "after " << sent << " messages";
  // The client's small messages may all fit in the kernel's buffers before the server reads
  // them; what counts is that the server stopped answering long before the last.
  EXPECT_LT(answered.load(), 4096) << "the server never closed it";
  EXPECT_LT(memory_in_use_kb() - before_kb, 24 * 1024) << "kB in use before: " << before_kb;

  // The other socket is untouched.
  ASSERT_TRUE(reader.send("{}"));
  EXPECT_EQ(reader.next(), reply);
}

// An exception of any route or callback fails its own request (500) or closes its own
// socket (1011); the server goes on serving.
TEST(HttpServerBounds, AThrowingCallbackFailsOnlyItsOwnRequest) {
  enum class Where { kGet, kHost, kAdmitPost, kPost, kUpgrade, kTrusted, kOpened, kMessage };
  const struct {
    Where where;
    const char* name;
  } cases[] = {
      {Where::kGet, "get"},       {Where::kHost, "host check"}, {Where::kAdmitPost, "admit_post"},
      {Where::kPost, "post"},     {Where::kUpgrade, "upgrade"}, {Where::kTrusted, "trusted"},
      {Where::kOpened, "opened"}, {Where::kMessage, "message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> armed{true};
    // Something that is no std::exception, the worst a callback can throw.
    auto maybe_throw = [&armed, &c](Where here) {
      if (here == c.where && armed.exchange(false)) throw 42;
    };
    TestServer s;
    const auto get = s.routes.get;
    s.routes.get = [get, maybe_throw](const hs::Request& r) {
      maybe_throw(Where::kGet);
      return get(r);
    };
    s.routes.admit_post = [maybe_throw](const hs::Request&) {
      maybe_throw(Where::kAdmitPost);
      return std::optional<hs::Response>();
    };
    s.routes.max_body_bytes = 16;
    s.routes.post = [maybe_throw](const hs::Request&, const hs::Respond& respond) {
      maybe_throw(Where::kPost);
      respond(hs::Response::empty(204));
    };
    const auto upgrade = s.routes.upgrade;
    s.routes.upgrade = [upgrade, maybe_throw](const hs::Request& r) {
      maybe_throw(Where::kUpgrade);
      return upgrade(r);
    };
    s.routes.trusted = [maybe_throw](const hs::Request&) {
      maybe_throw(Where::kTrusted);
      return false;
    };
    s.socket.opened = [maybe_throw](const hs::WebSocketPeer&) { maybe_throw(Where::kOpened); };
    std::atomic<int> messages{0};
    s.socket.message = [maybe_throw, &messages](const hs::WebSocketPeer& peer, const std::string& text) {
      ++messages;
      maybe_throw(Where::kMessage);
      peer.send(text);
    };
    s.server.emplace(s.routes, s.limits, 0, hs::Reach{false, [maybe_throw](std::string_view) {
                                                        maybe_throw(Where::kHost);
                                                        return true;
                                                      }});
    const int port = s.port();

    const bool on_socket = c.where == Where::kOpened || c.where == Where::kMessage;
    if (on_socket) {
      WsClient ws;
      ASSERT_TRUE(ws.open(port, "/ws", ""));
      ws.send("hello");
      ws.send("more");
      EXPECT_EQ(ws.close_code(), 1011);
      // Once its socket is closing, the route is handed nothing more.
      EXPECT_EQ(messages, c.where == Where::kMessage ? 1 : 0);
    } else {
      RawConnection conn(port);
      const bool post = c.where == Where::kAdmitPost || c.where == Where::kPost;
      const std::string request =
          post ? raw_get(port, "/post", "Content-Length: 1\r\n", "POST") + "x"
          : c.where == Where::kUpgrade
              ? raw_get(port, "/ws",
                        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n")
              : raw_get(port, "/x");
      ASSERT_TRUE(conn.send(request));
      const auto reply = conn.read_reply();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 500);
    }
    EXPECT_FALSE(armed) << "the callback was reached";
    EXPECT_TRUE(served(port, nullptr));
    WsClient after;
    EXPECT_TRUE(after.open(port, "/ws", ""));
    ASSERT_TRUE(after.send("echo"));
    EXPECT_EQ(after.next(), "echo");
  }
}

// Started again on its port while connections of the last run are in TIME_WAIT (the
// server closed them first), it gets the same port, and so the same origin.
TEST(HttpServerBounds, TakesItsPortAgainWhileConnectionsAreInTimeWait) {
  std::uint16_t port = 0;
  for (int round = 0; round < 2; ++round) {
    TestServer s;
    s.start(port);
    if (round > 0) {
      EXPECT_EQ(s.port(), port);
    }
    port = s.server->port();
    for (int i = 0; i < 3; ++i) {
      RawConnection conn(port);
      ASSERT_TRUE(conn.send(raw_get(port, "/x", "Connection: close\r\n")));
      ASSERT_TRUE(conn.read_reply());
      EXPECT_TRUE(conn.closed_by_server());
    }
    WsClient ws;
    ASSERT_TRUE(ws.open(port, "/ws", ""));
    ASSERT_TRUE(eventually([&] { return s.opened == 1; }));
  }
}

#ifndef _WIN32
// A program started while the server listens and holds connections inherits none of
// its sockets.
TEST(HttpServerBounds, ChildProcessesInheritNoneOfItsSockets) {
  TestServer s;
  s.start();
  const int port = s.port();
  RawConnection kept(port);
  ASSERT_TRUE(kept.send(raw_get(port, "/x")));
  ASSERT_TRUE(kept.read_reply());
  // A WebSocket on a close-on-exec socket of the test's own (Asio's client is not).
  RawConnection socket(port);
  ASSERT_TRUE(socket.send(raw_get(port, "/ws",
                                  "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n")));
  const auto switched = socket.read_reply(true);
  ASSERT_TRUE(switched);
  ASSERT_EQ(switched->status, 101);
  ASSERT_TRUE(eventually([&] { return s.opened == 1; }));

  // The child lists where its own descriptors lead, onto a pipe that only it holds.
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const char* argv[] = {"/bin/sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string listing;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) listing.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_NE(listing.find("pipe:"), std::string::npos) << listing;
  // The test's own sockets are close-on-exec: the child must see no socket at all.
  EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
}
#endif
