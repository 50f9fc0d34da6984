// The app window's host with real sockets: the embedded site and the library's tracks on
// one loopback server, the page bridge's calls (JSON, raw bytes, a slow command beside a
// quick one, the dialog) and its events over a WebSocket, and every refusal: no token, a
// wrong one, a foreign Host or Origin, a body too large or of no length, sockets beyond
// their cap, a silent socket; descriptors released when clients go.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "asset_packs.h"
#include "raw_http.h"
#include "shell/app_window/bridge_host.h"
#include "support.h"

using namespace testing_support;
namespace aw = cantorio::shell::app_window;
namespace shell = cantorio::shell;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Commands of the test: "echo" answers its arguments, "bytes" three raw bytes, "fail" a
// message, "slow" only once the test releases it, on a thread of its own.
struct FakeCommands {
  std::atomic<int> calls{0};
  std::promise<void> release_slow;
  std::shared_future<void> slow_released = release_slow.get_future().share();

  shell::OwnCommands commands() {
    return {
        [](std::string_view name) { return name == "echo" || name == "bytes" || name == "fail" || name == "slow"; },
        [this](std::string_view name, const nlohmann::ordered_json& args, const cantorio::CommandCallback& done) {
          ++calls;
          if (name == "echo") return done(cantorio::CommandValue(args));
          if (name == "bytes") return done(cantorio::CommandValue(std::vector<std::uint8_t>{0, 255, 7}));
          if (name == "fail") return done(cantorio::Failure{"No hay biblioteca"});
          std::thread([released = slow_released, done] {
            released.wait();
            done(cantorio::CommandValue(nlohmann::ordered_json("late")));
          }).detach();
        },
    };
  }
};

struct Hosted {
  TempDir root;
  Library library{root.path()};
  FakeCommands fake;
  std::unique_ptr<aw::BridgeHost> host;
  std::string token;
  int port = 0;

  explicit Hosted(cantorio::http_server::Limits limits = {}, bool commands = true,
                  std::filesystem::path page_storage = {}) {
    make_tracks(library.library(), "cantado", 2, 5000);
    aw::HostSetup setup{
        shell::Context{shell::AssetTable::parse(pack_)},
        library.app,
        [](const shell::FileDialogOptions& options) { return json(options.title + ".zip"); },
        0,
        limits,
        std::move(page_storage),
    };
    host = std::make_unique<aw::BridgeHost>(std::move(setup));
    if (commands) host->set_commands(fake.commands());
    const std::string address = host->window_address();
    token = address.substr(address.find('=') + 1, 64);
    port = port_of(address);
  }

  std::string own_origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  // A bridge call as the page makes it; `extra` replaces the token and Origin lines.
  std::string call(const std::string& body, std::optional<std::string> extra = std::nullopt) const {
    const std::string lines = extra ? *extra : "X-Cantorio-Token: " + token + "\r\nOrigin: " + own_origin() + "\r\n";
    return raw_get(port, "/__cantorio__/invoke",
                   lines + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                   "POST") +
           body;
  }

 private:
  std::vector<std::uint8_t> pack_ = cantorio::test::make_pack({
      {"/index.html", "<html>start</html>"},
      {"/online/index.html", "<html>finder</html>"},
      {"/sw.js", "self.skipWaiting()"},
      {"/_nuxt/app.js", "console.log(1)"},
  });
};

// An upgrade request of the events socket, written byte for byte.
std::string upgrade_request(int port, const std::string& origin, const std::string& protocols,
                            const std::string& host = {}) {
  std::string lines =
      "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  if (!origin.empty()) lines += "Origin: " + origin + "\r\n";
  if (!protocols.empty()) lines += "Sec-WebSocket-Protocol: " + protocols + "\r\n";
  std::string request = raw_get(port, "/__cantorio__/events", lines);
  if (!host.empty()) {
    const std::string own = "Host: 127.0.0.1:" + std::to_string(port);
    request.replace(request.find(own), own.size(), "Host: " + host);
  }
  return request;
}

std::optional<RawReply> ask(int port, const std::string& request) {
  RawConnection conn(port);
  if (!conn.send(request)) return std::nullopt;
  return conn.read_reply();
}

// A WebSocket client of the events; every wait bounded.
struct EventsClient {
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws{io};
  beast::flat_buffer buffer;
  // Opens the socket; false when the handshake fails.
  bool open(int port, const std::string& origin, const std::string& protocols) {
    ws.next_layer().connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    ws.set_option(websocket::stream_base::decorator([origin, protocols](websocket::request_type& req) {
      if (!origin.empty()) req.set(http::field::origin, origin);
      if (!protocols.empty()) req.set(http::field::sec_websocket_protocol, protocols);
    }));
    websocket::response_type response;
    beast::error_code ec;
    ws.handshake(response, "127.0.0.1:" + std::to_string(port), "/__cantorio__/events", ec);
    return !ec && response[http::field::sec_websocket_protocol] == "cantorio";
  }

  // The next text message, or nothing when none comes within `wait` or the socket ends.
  // A read not finished in time stays pending for the next call (a cancelled read would
  // leave the socket unusable).
  std::optional<std::string> next(std::chrono::milliseconds wait = 10s) {
    if (!reading_) {
      reading_ = true;
      ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
        reading_ = false;
        if (ec) {
          ended_ = true;
        } else {
          arrived_.push_back(beast::buffers_to_string(buffer.data()));
        }
        buffer.consume(buffer.size());
      });
    }
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (arrived_.empty() && !ended_ && std::chrono::steady_clock::now() < deadline) {
      io.run_one_until(deadline);
    }
    if (arrived_.empty()) return std::nullopt;
    std::string text = std::move(arrived_.front());
    arrived_.erase(arrived_.begin());
    return text;
  }

 private:
  bool reading_ = false;
  bool ended_ = false;
  std::vector<std::string> arrived_;
};

}  // namespace

TEST(BridgeHost, ServesTheSiteAndTheTracksOnOneLoopbackServer) {
  Hosted h;
  const std::string address = h.host->window_address();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(address, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/online#token=([0-9a-f]{64}))")))
      << address;
  EXPECT_EQ(h.host->origin(), h.own_origin());

  const struct {
    std::string target;
    int status;
    std::string type;
    std::string body;
  } cases[] = {
      {"/online", 200, "text/html; charset=utf-8", "<html>finder</html>"},
      {"/", 200, "text/html; charset=utf-8", "<html>start</html>"},
      {"/_nuxt/app.js", 200, "text/javascript; charset=utf-8", "console.log(1)"},
      // A path of no file falls back to the start page, as in the web view.
      {"/online/25", 200, "text/html; charset=utf-8", "<html>start</html>"},
      // No service worker, and nothing private is a page.
      {"/sw.js", 404, "<absent>", ""},
      {"/__cantorio__/invoke", 404, "<absent>", ""},
      {"/__cantorio__/events", 404, "<absent>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto reply = ask(h.port, raw_get(h.port, c.target));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->header("content-type"), c.type);
    EXPECT_EQ(reply->body, c.body);
  }

  // The tracks by the track server's rules: the run's own token (not the bridge's), ranges.
  const auto url = h.host->track_url("cantado", "001.mp3");
  ASSERT_TRUE(url);
  ASSERT_TRUE(url.value().starts_with(h.own_origin() + "/")) << url.value();
  const std::string target = url.value().substr(h.own_origin().size());
  EXPECT_EQ(target.find(h.token), std::string::npos) << "the bridge's token never goes into an address";
  const auto whole = ask(h.port, raw_get(h.port, target));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->header("content-type"), "audio/mpeg");
  EXPECT_EQ(whole->header("access-control-allow-origin"), h.own_origin());
  EXPECT_EQ(whole->body, read_file(h.library.library() / "cantado" / "001.mp3"));
  const auto part = ask(h.port, raw_get(h.port, target, "Range: bytes=10-19\r\n"));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, whole->body.substr(10, 10));
  // With the bridge's token in its place, a track address is only a page of the site.
  const auto guessed = ask(h.port, raw_get(h.port, "/" + h.token + "/cantado/001.mp3"));
  ASSERT_TRUE(guessed);
  EXPECT_NE(guessed->header("content-type"), "audio/mpeg");
}

TEST(BridgeHost, AnswersCallsWithJsonBytesAndErrors) {
  Hosted h;
  const struct {
    std::string body;
    std::string type;
    std::string reply;
  } cases[] = {
      {R"({"cmd":"echo","args":{"a":[1,"ñ"]}})", "application/json", R"({"ok":true,"value":{"a":[1,"ñ"]}})"},
      {R"({"cmd":"bytes","args":{}})", "application/octet-stream", std::string("\0\xff\x07", 3)},
      {R"({"cmd":"fail"})", "application/json", R"({"ok":false,"error":"No hay biblioteca"})"},
      {R"({"cmd":"plugin:app|version"})", "application/json", R"({"ok":true,"value":"2.1.0"})"},
      {R"({"cmd":"plugin:dialog|open","args":{"options":{"title":"pack"}}})", "application/json",
       R"({"ok":true,"value":"pack.zip"})"},
      {R"({"cmd":"plugin:projection|open"})", "application/json",
       R"({"ok":false,"error":"Command plugin:projection|open not found"})"},
      {R"({"cmd":"nope"})", "application/json", R"({"ok":false,"error":"Command nope not found"})"},
      {"not json", "application/json", R"({"ok":false,"error":"invalid bridge message"})"},
      // Nested 300,000 deep in 600 kB, under the bound of a call: no call, and no crash.
      {R"({"cmd":"echo","args":)" + std::string(300000, '[') + std::string(300000, ']') + "}", "application/json",
       R"({"ok":false,"error":"invalid bridge message"})"},
  };
  RawConnection conn(h.port);  // one connection carries call after call
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(conn.send(h.call(c.body)));
    const auto reply = conn.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->header("content-type"), c.type);
    EXPECT_EQ(reply->header("cache-control"), "no-store");
    EXPECT_EQ(reply->body, c.reply);
  }

  // A slow command holds only its own connection: a quick call is answered meanwhile.
  RawConnection slow(h.port);
  ASSERT_TRUE(slow.send(h.call(R"({"cmd":"slow"})")));
  ASSERT_TRUE(conn.send(h.call(R"({"cmd":"echo","args":{"n":2}})")));
  const auto quick = conn.read_reply();
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->body, R"({"ok":true,"value":{"n":2}})");
  h.fake.release_slow.set_value();
  const auto late = slow.read_reply();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->body, R"({"ok":true,"value":"late"})");
}

// Another local process holding more idle connections than the server's cap keeps the
// window's calls (they carry the run's token) neither out nor cut off.
TEST(BridgeHost, TheWindowsCallsGetPastIdleConnectionsOfAnotherProcess) {
  Hosted h;
  RawConnection window(h.port);
  ASSERT_TRUE(window.send(h.call(R"({"cmd":"echo","args":{"n":0}})")));
  ASSERT_TRUE(window.read_reply());
  std::vector<std::unique_ptr<RawConnection>> idle(40);
  for (auto& conn : idle) conn = std::make_unique<RawConnection>(h.port);
  for (int i = 1; i <= 5; ++i) {
    RawConnection fresh(h.port);
    ASSERT_TRUE(fresh.send(h.call(R"({"cmd":"echo","args":{"n":)" + std::to_string(i) + "}}")));
    const auto reply = fresh.read_reply(false, 5s);
    ASSERT_TRUE(reply) << "call " << i;
    EXPECT_EQ(reply->body, R"({"ok":true,"value":{"n":)" + std::to_string(i) + "}}");
  }
  ASSERT_TRUE(window.send(h.call(R"({"cmd":"echo","args":{"n":6}})")));
  const auto again = window.read_reply();
  ASSERT_TRUE(again) << "the window's idle connection was kept";
  EXPECT_EQ(again->body, R"({"ok":true,"value":{"n":6}})");
}

TEST(BridgeHost, RefusesCallsWithoutTheRunsTokenAndOrigin) {
  Hosted h;
  const std::string p = std::to_string(h.port);
  const std::string origin = "Origin: " + h.own_origin() + "\r\n";
  const std::string token = "X-Cantorio-Token: " + h.token + "\r\n";
  std::string wrong = h.token;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const std::string call = R"({"cmd":"echo"})";
  const std::string length = "Content-Length: " + std::to_string(call.size()) + "\r\n";
  const struct {
    std::string name;
    std::string request;
    int status;
  } cases[] = {
      {"no token", h.call(call, origin), 403},
      {"wrong token", h.call(call, origin + "X-Cantorio-Token: " + wrong + "\r\n"), 403},
      {"empty token", h.call(call, origin + "X-Cantorio-Token: \r\n"), 403},
      {"token in the query",
       "POST /__cantorio__/invoke?token=" + h.token + " HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + origin + length +
           "\r\n" + call,
       403},
      {"no Origin", h.call(call, token), 403},
      {"foreign Origin", h.call(call, token + "Origin: http://evil.example\r\n"), 403},
      {"Origin of another port",
       h.call(call, token + "Origin: http://127.0.0.1:" + std::to_string(h.port + 1) + "\r\n"), 403},
      {"Origin of localhost", h.call(call, token + "Origin: http://localhost:" + p + "\r\n"), 403},
      {"rebound Host",
       "POST /__cantorio__/invoke HTTP/1.1\r\nHost: evil.example:" + p + "\r\n" + token + origin + length + "\r\n" +
           call,
       421},
      {"another path",
       "POST /__cantorio__/other HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + token + origin + length + "\r\n" + call,
       404},
      {"too large", raw_get(h.port, "/__cantorio__/invoke", token + origin + "Content-Length: 419430400\r\n", "POST"),
       413},
      {"no length", raw_get(h.port, "/__cantorio__/invoke", token + origin + "Transfer-Encoding: chunked\r\n", "POST"),
       411},
      {"another method", raw_get(h.port, "/__cantorio__/invoke", token + origin + length, "PUT") + call, 405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(h.port);
    ASSERT_TRUE(conn.send(c.request));
    const auto reply = conn.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, "");
    // Whatever body it announced finds the connection gone.
    const std::string chunk(std::size_t{1} << 20, 'b');
    for (int mb = 0; mb < 8 && conn.send(chunk); ++mb) {
    }
    EXPECT_TRUE(conn.closed_by_server());
  }
  EXPECT_EQ(h.fake.calls, 0);

  // The same call with both answers.
  const auto reply = ask(h.port, h.call(call));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"({"ok":true,"value":{}})");
  EXPECT_EQ(h.fake.calls, 1);
}

TEST(BridgeHost, CallsWaitForTheCommandsBeforeAnswering) {
  Hosted h({}, false);
  const auto early = ask(h.port, h.call(R"({"cmd":"echo"})"));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 503);
  h.host->set_commands(h.fake.commands());
  const auto later = ask(h.port, h.call(R"({"cmd":"echo"})"));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200);
}

TEST(BridgeHost, SendsEventsToEveryOpenSocketInOrder) {
  Hosted h;
  const std::string protocols = "cantorio, token." + h.token;
  EventsClient a, b;
  ASSERT_TRUE(a.open(h.port, h.own_origin(), protocols));
  ASSERT_TRUE(b.open(h.port, h.own_origin(), protocols));
  // A socket counts once open; until then an event may not reach it. Wait for both.
  std::optional<std::string> first_a, first_b;
  for (int i = 0; i < 100 && !(first_a && first_b); ++i) {
    h.host->event_sink()->emit("probe", i);
    if (!first_a) first_a = a.next(100ms);
    if (!first_b) first_b = b.next(100ms);
  }
  ASSERT_TRUE(first_a && first_b);
  for (int i = 0; i < 50; ++i) {
    h.host->event_sink()->emit("audio-pack://progress", {{"stage", "extract"}, {"done", i}});
  }
  for (auto* client : {&a, &b}) {
    int expected = 0;
    while (expected < 50) {
      const auto text = client->next();
      ASSERT_TRUE(text);
      const auto message = json::parse(*text);
      if (message["event"] == "probe") continue;
      EXPECT_EQ(message["event"], "audio-pack://progress");
      EXPECT_EQ(message["payload"]["done"], expected) << "in the order emitted";
      ++expected;
    }
  }
}

TEST(BridgeHost, RefusesSocketsWithoutTheRunsTokenAndOrigin) {
  Hosted h;
  const std::string ok_protocols = "cantorio, token." + h.token;
  std::string wrong = h.token;
  wrong.front() = wrong.front() == '0' ? '1' : '0';
  const std::string p = std::to_string(h.port);
  const struct {
    std::string name;
    std::string origin;
    std::string protocols;
    std::string host;
    int status;
  } cases[] = {
      {"no token", h.own_origin(), "cantorio", "", 403},
      {"wrong token", h.own_origin(), "cantorio, token." + wrong, "", 403},
      {"token without the protocol", h.own_origin(), "token." + h.token, "", 403},
      {"no Origin", "", ok_protocols, "", 403},
      {"foreign Origin", "http://evil.example", ok_protocols, "", 403},
      {"rebound Host", h.own_origin(), ok_protocols, "evil.example:" + p, 421},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(h.port);
    ASSERT_TRUE(conn.send(upgrade_request(h.port, c.origin, c.protocols, c.host)));
    const auto reply = conn.read_reply(true);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_TRUE(conn.closed_by_server());
  }
  EventsClient good;
  EXPECT_TRUE(good.open(h.port, h.own_origin(), ok_protocols));
}

TEST(BridgeHost, BoundsSocketsAndReleasesTheirDescriptors) {
  cantorio::http_server::Limits limits;
  limits.idle_timeout = 1s;
  limits.max_websockets = 2;
  Hosted h(limits);
  const std::string protocols = "cantorio, token." + h.token;
  const int before = open_descriptors();
  {
    auto a = std::make_unique<EventsClient>(), b = std::make_unique<EventsClient>();
    ASSERT_TRUE(a->open(h.port, h.own_origin(), protocols));
    ASSERT_TRUE(b->open(h.port, h.own_origin(), protocols));
    RawConnection third(h.port);
    ASSERT_TRUE(third.send(upgrade_request(h.port, h.own_origin(), protocols)));
    const auto beyond = third.read_reply(true);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->status, 503) << "beyond the cap";

    // A live client answers the server's pings: well past the idle time, its socket still
    // carries events (reading answers pings on its own, as a browser does).
    for (int round = 0; round < 5; ++round) {
      EXPECT_FALSE(a->next(600ms)) << "nothing was sent yet";
    }
    h.host->event_sink()->emit("still-there", nullptr);
    const auto text = a->next();
    ASSERT_TRUE(text) << "the socket of a live page stays open";
    EXPECT_EQ(json::parse(*text)["event"], "still-there");

    // A place freed is taken again.
    b.reset();
    bool reopened = false;
    for (int attempt = 0; attempt < 100 && !reopened; ++attempt) {
      EventsClient next;
      reopened = next.open(h.port, h.own_origin(), protocols);
      if (!reopened) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(reopened);
  }

  // A client that never answers a ping loses its socket.
  RawConnection silent(h.port);
  ASSERT_TRUE(silent.send(upgrade_request(h.port, h.own_origin(), protocols)));
  const auto upgraded = silent.read_reply(true);
  ASSERT_TRUE(upgraded);
  EXPECT_EQ(upgraded->status, 101);
  EXPECT_EQ(upgraded->header("sec-websocket-protocol"), "cantorio");
  bool closed = false;
  // Pings arrive first, then the end of the stream.
  for (int i = 0; i < 20 && !closed; ++i) closed = silent.closed_by_server(2s);
  EXPECT_TRUE(closed);
  silent.close();

  // Every descriptor of the clients' connections is given back.
  bool released = false;
  for (int attempt = 0; attempt < 100 && !released; ++attempt) {
    released = open_descriptors() <= before;
    if (!released) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(released) << open_descriptors() << " open, " << before << " before";
}

TEST(BridgeHost, StopsWithCallsAndSocketsOpen) {
  Hosted h;
  RawConnection slow(h.port);
  ASSERT_TRUE(slow.send(h.call(R"({"cmd":"slow"})")));
  EventsClient client;
  ASSERT_TRUE(client.open(h.port, h.own_origin(), "cantorio, token." + h.token));
  h.host->stop();
  EXPECT_TRUE(slow.closed_by_server());
  EXPECT_FALSE(client.next());
  // The command answering after the server has gone finds nobody, harmlessly.
  h.fake.release_slow.set_value();
  h.host->event_sink()->emit("after", nullptr);
  RawConnection refused(h.port);
  EXPECT_FALSE(refused.connected() && refused.send(raw_get(h.port, "/")) && refused.read_reply(false, 1s));
}

TEST(BridgeHost, KeepsACopyOfThePageStorageAndNamesItsRevisionInTheAddress) {
  TempDir dir;
  const auto file = dir / "app-window-storage.json";
  const std::regex with_copy(R"(http://127\.0\.0\.1:\d+/online#token=[0-9a-f]{64}&copia=([0-9a-f]{16})?)");
  std::string revision;
  {
    Hosted h({}, true, file);
    std::smatch m;
    const std::string address = h.host->window_address();
    ASSERT_TRUE(std::regex_match(address, m, with_copy)) << address;
    EXPECT_FALSE(m[1].matched) << "no copy yet";
    const auto none = ask(h.port, h.call(R"({"cmd":"read_window_storage"})"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->body, R"({"ok":true,"value":null})");

    const auto saved =
        ask(h.port, h.call(R"({"cmd":"save_window_storage","args":{"keys":{"cantorio-modo":"pista"}}})"));
    ASSERT_TRUE(saved);
    const json reply = json::parse(saved->body);
    ASSERT_TRUE(reply["ok"].get<bool>()) << saved->body;
    revision = reply["value"].get<std::string>();
    // The program's own commands are still answered beside the copy's.
    const auto echo = ask(h.port, h.call(R"({"cmd":"echo","args":{"n":1}})"));
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->body, R"({"ok":true,"value":{"n":1}})");
    const auto refused = ask(h.port, h.call(R"({"cmd":"save_window_storage","args":{"keys":{"a":1}}})"));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(json::parse(refused->body)["ok"].get<bool>());
  }
  // The next run names the copy's revision and hands the copy out.
  Hosted next({}, true, file);
  std::smatch m;
  const std::string address = next.host->window_address();
  ASSERT_TRUE(std::regex_match(address, m, with_copy)) << address;
  EXPECT_EQ(m[1].str(), revision);
  const auto read = ask(next.port, next.call(R"({"cmd":"read_window_storage"})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(json::parse(read->body)["value"], (json{{"revision", revision}, {"keys", {{"cantorio-modo", "pista"}}}}));
  // A call without the token reaches no copy.
  const auto foreign =
      ask(next.port, next.call(R"({"cmd":"read_window_storage"})", "Origin: " + next.own_origin() + "\r\n"));
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
}

TEST(BridgeHost, WithoutACopyTheAddressAndTheCallsAreAsBefore) {
  Hosted h;
  EXPECT_EQ(h.host->window_address().find("copia"), std::string::npos);
  const auto reply = ask(h.port, h.call(R"({"cmd":"read_window_storage"})"));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(json::parse(reply->body)["ok"].get<bool>()) << reply->body;
}
