// The program's loopback HTTP server with real sockets: requests refused from their header
// alone, the Host check, paths decoded once, and the bounds on connections (idle ones
// closed, a cap on how many are open at once); the same server on every address with a
// Host predicate, and its WebSockets' latest-only slot and close codes.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_server/request_target.h"
#include "http_server/server.h"
#include "raw_http.h"
#include "ws_client.h"

using namespace testing_support;
namespace hs = cantorio::http_server;
using namespace std::chrono_literals;

TEST(RequestTarget, Table) {
  const struct {
    const char* target;
    std::optional<std::vector<std::string>> segments;
  } cases[] = {
      {"/a/b%20c", std::vector<std::string>{"a", "b c"}},
      {"/500%20100%25.mp3", std::vector<std::string>{"500 100%.mp3"}},
      {"/pct%2541.mp3", std::vector<std::string>{"pct%41.mp3"}},
      {"/pct%41.mp3", std::vector<std::string>{"pctA.mp3"}},
      {"/a+b/%C3%B1", std::vector<std::string>{"a+b", "\xC3\xB1"}},
      {"/x?name=%2F", std::vector<std::string>{"x"}},
      {"/", std::vector<std::string>{""}},
      {"/a//b/", std::vector<std::string>{"a", "", "b", ""}},
      // An escape that hides a separator or NUL, a broken escape, or no origin-form.
      {"/a%2Fb", std::nullopt},
      {"/a%2fb", std::nullopt},
      {"/a%00", std::nullopt},
      {"/a%4", std::nullopt},
      {"/a%", std::nullopt},
      {"/a%zz", std::nullopt},
      {"http://127.0.0.1:1/a", std::nullopt},
      {"*", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hs::path_segments(c.target), c.segments) << c.target;
  }
  for (const std::string& name : std::vector<std::string>{"500 100%.mp3", "pct%41.mp3", "001 - Santo, santo.mp3",
                                                          "Señor ¿quién? #1+2.mp3", "a/b", std::string("nul\0x", 5)}) {
    const std::string escaped = hs::escape_segment(name);
    EXPECT_EQ(escaped.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
              std::string::npos)
        << escaped;
    // Back to the name, except a "/" or NUL, which no segment may carry.
    const bool plain = name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
    EXPECT_EQ(hs::path_segments("/" + escaped), plain ? std::optional(std::vector<std::string>{name}) : std::nullopt)
        << escaped;
  }
}

namespace {

// A server whose handler answers 200 with the decoded path segments joined by "|", and
// counts the requests that reached it.
struct EchoServer {
  std::atomic<int> handled{0};
  hs::Server server;

  explicit EchoServer(hs::Limits limits = {})
      : server(
            [this](const hs::Request& request) {
              ++handled;
              hs::Response r;
              for (const auto& segment : request.path) r.body += (r.body.empty() ? "" : "|") + segment;
              return r;
            },
            limits) {}
  int port() const { return port_of(server.authority()); }
};

// Kilobytes of this process's resident memory.
long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

TEST(HttpServer, RefusesFromTheHeaderAlone) {
  EchoServer s;
  const int port = s.port();
  const std::string big = "Content-Length: 419430400\r\n";
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {raw_get(port, "/x", big, "POST"), 405},
      {raw_get(port, "/x", "", "POST"), 405},
      {raw_get(port, "/x", "", "OPTIONS"), 405},
      {raw_get(port, "/x", "", "DELETE"), 405},
      {raw_get(port, "/x", big), 413},
      {raw_get(port, "/x", "Content-Length: 1\r\n"), 413},
      {raw_get(port, "/x", "Transfer-Encoding: chunked\r\n"), 413},
      {raw_get(port, "/x", "X-Long: " + std::string(20000, 'a') + "\r\n"), 431},
      {"NOT HTTP AT ALL\r\n\r\n", 400},
      {raw_get(port, "/a%2Fb"), 400},
  };
  const long before_kb = resident_kb();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    RawConnection conn(port);
    ASSERT_TRUE(conn.send(c.request));
    const auto reply = conn.read_reply();
    ASSERT_TRUE(reply) << "no answer before the body";
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->header("connection"), "close");
    EXPECT_EQ(reply->body, "");
    if (c.status == 405) {
      EXPECT_EQ(reply->header("allow"), "GET, HEAD");
    }
    // The body it announced finds the connection gone, not a server that stores it.
    const std::string chunk(std::size_t{1} << 20, 'b');
    for (int mb = 0; mb < 64 && conn.send(chunk); ++mb) {
    }
    EXPECT_TRUE(conn.closed_by_server());
  }
  EXPECT_EQ(s.handled, 0);
  EXPECT_LT(resident_kb() - before_kb, 32 * 1024) << "kB resident before: " << before_kb;

  // A GET that says its body is empty is no refusal, and keeps its connection.
  RawConnection conn(port);
  ASSERT_TRUE(conn.send(raw_get(port, "/a/b", "Content-Length: 0\r\n") + raw_get(port, "/c")));
  const auto first = conn.read_reply(), second = conn.read_reply();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "a|b");
  EXPECT_EQ(second->body, "c");
}

namespace {

// A request's Host header lines and the status the server answers them with.
struct HostCase {
  std::string host_lines;
  int status;
};

// Sends "GET target" with each case's Host lines on a connection of its own: an admitted
// request gets `body`, a refused one an empty answer and the connection closed.
void expect_host_answers(int port, const std::string& target, const std::vector<HostCase>& cases,
                         const std::string& body) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_lines);
    RawConnection conn(port);
    ASSERT_TRUE(conn.send("GET " + target + " HTTP/1.1\r\n" + c.host_lines + "\r\n"));
    const auto reply = conn.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(reply->body, body);
    } else {
      EXPECT_EQ(reply->body, "");
      EXPECT_TRUE(conn.closed_by_server());
    }
  }
}

}  // namespace

TEST(HttpServer, AnswersOnlyItsOwnHost) {
  EchoServer s;
  const int port = s.port();
  const std::string p = std::to_string(port);
  const std::vector<HostCase> cases = {
      {"Host: 127.0.0.1:" + p + "\r\n", 200},
      {"Host: localhost:" + p + "\r\n", 421},
      {"Host: 127.0.0.1\r\n", 421},
      {"Host: 127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1) + "\r\n", 421},
      {"Host: evil.example:" + p + "\r\n", 421},
      {"Host: 127.0.0.1:" + p + ".evil.example\r\n", 421},
      {"Host: 127.0.0.1:" + p + "\r\nHost: evil.example:" + p + "\r\n", 421},
      {"", 421},
  };
  expect_host_answers(port, "/ok", cases, "ok");
  EXPECT_EQ(s.handled, 1);
}

TEST(HttpServer, ClosesIdleConnections) {
  hs::Limits limits;
  limits.idle_timeout = 200ms;
  EchoServer s(limits);
  const int port = s.port();

  RawConnection silent(port);
  EXPECT_TRUE(silent.closed_by_server()) << "a connection that never asks";

  RawConnection answered(port);
  ASSERT_TRUE(answered.send(raw_get(port, "/one")));
  const auto reply = answered.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header("connection"), "<absent>") << "kept alive";
  EXPECT_TRUE(answered.closed_by_server()) << "kept alive, then idle";

  RawConnection slow(port);
  ASSERT_TRUE(slow.send("GET /half HTTP/1.1\r\nHost: 127.0.0.1:"));
  EXPECT_TRUE(slow.closed_by_server()) << "a header that never ends";
}

TEST(HttpServer, CapsConnectionsOpenAtOnce) {
  hs::Limits limits;
  limits.max_connections = 3;
  EchoServer s(limits);
  const int port = s.port();

  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(held.back()->send(raw_get(port, "/held")));
    ASSERT_TRUE(held.back()->read_reply());
  }
  // One more than the cap: the connection idle longest makes room for it.
  RawConnection extra(port);
  ASSERT_TRUE(extra.send(raw_get(port, "/extra")));
  const auto reply = extra.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "extra");
  EXPECT_TRUE(held[0]->closed_by_server());

  // The others still work.
  ASSERT_TRUE(held[1]->send(raw_get(port, "/again")));
  const auto again = held[1]->read_reply();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "again");
}

namespace {

// A server on every IPv4 address that answers the Host names `allowed` admits, with one
// WebSocket route at /ws whose peer the test drives.
struct LanServer {
  std::mutex mutex;
  std::optional<hs::WebSocketPeer> peer;
  std::string remote_address;
  hs::Server server;

  explicit LanServer(std::function<bool(std::string_view)> allowed)
      : server(routes(), hs::Limits{}, 0, hs::Reach{true, std::move(allowed)}) {}

  hs::Routes routes() {
    hs::Routes r;
    r.get = [](const hs::Request& request) {
      hs::Response response;
      response.body = request.remote_address;
      return response;
    };
    r.upgrade = [this](const hs::Request& request) {
      hs::Upgrade upgrade;
      std::lock_guard lock(mutex);
      remote_address = request.remote_address;
      upgrade.handler.opened = [this](const hs::WebSocketPeer& p) {
        std::lock_guard lock(mutex);
        peer = p;
      };
      return upgrade;
    };
    return r;
  }

  std::optional<hs::WebSocketPeer> wait_for_peer() {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex);
        if (peer) return peer;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }
};

}  // namespace

TEST(HttpServer, ListensOnEveryAddressAndAnswersTheHostsItsPredicateAdmits) {
  LanServer s([](std::string_view host) { return host.starts_with("127.0.0.1:") || host.starts_with("10.1.2.3:"); });
  const int port = s.server.port();
  ASSERT_EQ(s.server.authority(), "127.0.0.1:" + std::to_string(port));
  const std::string p = std::to_string(port);
  // An admitted request is answered with the client's address.
  expect_host_answers(port, "/x",
                      {{"Host: 127.0.0.1:" + p + "\r\n", 200},
                       {"Host: 10.1.2.3:" + p + "\r\n", 200},
                       {"Host: 10.1.2.4:" + p + "\r\n", 421},
                       {"Host: evil.example:" + p + "\r\n", 421}},
                      "127.0.0.1");
  // Bound to 0.0.0.0: another loopback address reaches it, where the loopback server
  // (127.0.0.1 alone) is out of reach.
  WsClient other;
  EXPECT_TRUE(other.open(port, "/ws", "", "127.0.0.1:" + p, "127.0.0.2"));
  EchoServer loopback_only;
  WsClient refused;
  EXPECT_FALSE(refused.open(loopback_only.port(), "/ws", "", {}, "127.0.0.2"));
}

TEST(HttpServer, LatestOnlySlotGivesASlowReaderTheNewestMessageOnly) {
  LanServer s([](std::string_view) { return true; });
  WsClient client;
  ASSERT_TRUE(client.open(s.server.port(), "/ws", ""));
  const auto peer = s.wait_for_peer();
  ASSERT_TRUE(peer);
  EXPECT_EQ(s.remote_address, "127.0.0.1");

  // Far more than the sockets' buffers hold, while the client does not read.
  constexpr int kStates = 400;
  const std::string padding(std::size_t{64} * 1024, 'x');
  peer->send("first");
  for (int i = 0; i < kStates; ++i) peer->send_latest("state " + std::to_string(i) + " " + padding);

  EXPECT_EQ(client.next(), "first");
  int received = 0;
  std::string last;
  while (last.rfind("state " + std::to_string(kStates - 1) + " ", 0) != 0 && received < kStates) {
    const auto text = client.next();
    ASSERT_TRUE(text) << "after " << received << " states";
    last = *text;
    ++received;
  }
  EXPECT_EQ(last.substr(0, last.find(' ', 6)), "state " + std::to_string(kStates - 1));
  EXPECT_LT(received, kStates / 2) << "a backlog reached the reader";

  // A close with a code of the route's, after what was queued before it.
  peer->send("bye");
  peer->close(4003);
  EXPECT_EQ(client.next(), "bye");
  EXPECT_EQ(client.close_code(), 4003);
}
