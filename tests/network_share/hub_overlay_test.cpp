// The live stream overlay's loopback server, with real sockets on 127.0.0.1: up with the
// hub whether or not sharing is on, it serves the overlay page, its built files and the one
// hymn's record and lyrics, and nothing else (no other page, no catalogue, no bridge, no
// track); it answers only its own Host names and a page of its own origin; its socket
// accepts the overlay's view only, follows every published state, outlives sharing, and
// closes a client that keeps sending what it should not. On the network the phones' server
// accepts the overlay's view too.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "network_share/hub.h"
#include "network_share/settings.h"
#include "raw_http.h"
#include "temp_dir.h"
#include "ws_client.h"

using namespace testing_support;
namespace ns = cantorio::network_share;
namespace shell = cantorio::shell;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSocketPath = "/__cantorio__/red";

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Overlay {
  cantorio::test::TempDir root;
  // The site's table points into these bytes: they live as long as the hub.
  std::vector<std::uint8_t> pack = read_bytes(CANTORIO_SHARE_SITE_BLOB);
  std::unique_ptr<ns::Hub> hub;
  int port = 0;

  Overlay() {
    ns::HubSetup setup;
    setup.site = shell::AssetTable::parse(pack);
    setup.settings_file = root / ns::kSettingsFileName;
    setup.addresses = [] {
      return std::vector<cantorio::NetworkAddress>{{"127.0.0.3", "wlan0", cantorio::NetworkAddress::Kind::wifi, true}};
    };
    setup.local_addresses = [] { return std::vector<std::string>{"127.0.0.1", "127.0.0.3"}; };
    setup.now_ms = [] { return std::int64_t{1'700'000'000'000}; };
    setup.preferred_port = 0;
    setup.overlay_preferred_port = 0;
    hub = std::make_unique<ns::Hub>(std::move(setup));
    // It starts off the caller's thread: wait for it, within bounds.
    for (int i = 0; i < 500 && !hub->overlay_port(); ++i) std::this_thread::sleep_for(10ms);
    port = hub->overlay_port().value_or(0);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  // A socket past its welcome.
  std::unique_ptr<WsClient> socket(json* welcome = nullptr) {
    auto c = std::make_unique<WsClient>();
    if (!c->open(port, kSocketPath, "http://" + host())) return nullptr;
    const auto first = c->next();
    if (!first) return nullptr;
    if (welcome) *welcome = json::parse(*first, nullptr, false);
    return c;
  }
};

json next_json(WsClient& c) {
  const auto text = c.next();
  return text ? json::parse(*text, nullptr, false) : json();
}

ojson a_state(int hymn, double position) {
  return {{"hymn", hymn},      {"lyrics", "25"}, {"position", position}, {"at", 1'700'000'000'000}, {"playing", true},
          {"duration", 180.5}, {"black", false}, {"showLyrics", true},   {"colorMode", "dark"}};
}

const json kHello = {{"type", "hello"}, {"view", "transmision"}};

}  // namespace

TEST(Overlay, ServesTheOverlayAndNothingElseWhileSharingIsOff) {
  Overlay o;
  ASSERT_NE(o.port, 0);
  EXPECT_FALSE(o.hub->port()) << "sharing stays off";
  EXPECT_EQ(o.hub->status()["overlay"], ojson::parse(R"({"port":)" + std::to_string(o.port) + R"(,"error":null})"));

  const std::string p = std::to_string(o.port);
  const struct {
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {raw_get(o.port, "/transmision"), 200, "<html>transmision</html>"},
      {raw_get(o.port, "/transmision/?disposicion=completa&fondo=00ff00"), 200, "<html>transmision</html>"},
      {raw_get(o.port, "/_nuxt/app.js"), 200, "console.log(1)"},
      {raw_get(o.port, "/data/himnos/25.json"), 200, R"({"id":25})"},
      {raw_get(o.port, "/srt/25.srt"), 200, "1"},
      // Nothing else of the site: no other page, no catalogue, no start page for an unknown path.
      {raw_get(o.port, "/"), 404, ""},
      {raw_get(o.port, "/sala"), 404, ""},
      {raw_get(o.port, "/escenario"), 404, ""},
      {raw_get(o.port, "/control"), 404, ""},
      {raw_get(o.port, "/data/himnos.json"), 404, ""},
      {raw_get(o.port, "/data/himnos/025.json"), 404, ""},
      {raw_get(o.port, "/data/himnos/..%2F..%2Findex.html"), 400, ""},
      {raw_get(o.port, "/transmision/otra"), 404, ""},
      {raw_get(o.port, "/sw.js"), 404, ""},
      {raw_get(o.port, "/0123abcd/cantado/001.mp3"), 404, ""},
      // Nothing of the bridge, the operator or the remotes.
      {raw_get(o.port, "/__cantorio__/invoke"), 404, ""},
      {raw_get(o.port, "/__cantorio__/events"), 404, ""},
      {raw_get(o.port, "/__cantorio__/invoke", "Content-Length: 2\r\n", "POST") + "{}", 405, ""},
      // Its own Host names only: a page of another site that resolves here, or the LAN's name, gets nothing.
      {"GET /transmision HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n", 200, "<html>transmision</html>"},
      {"GET /transmision HTTP/1.1\r\nHost: 127.0.0.3:" + p + "\r\n\r\n", 421, ""},
      {"GET /transmision HTTP/1.1\r\nHost: iglesia.example:" + p + "\r\n\r\n", 421, ""},
      {"GET /transmision HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 421, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 70));
    RawConnection conn(o.port);
    ASSERT_TRUE(conn.send(c.request));
    const auto reply = conn.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
  }

  // The socket: only a page of this server.
  const struct {
    std::string origin;
    std::string host;
    int status;
  } sockets[] = {
      {"", "127.0.0.1:" + p, 403},
      {"http://iglesia.example", "127.0.0.1:" + p, 403},
      {"http://localhost:" + p, "127.0.0.1:" + p, 403},
      {"app://localhost", "127.0.0.1:" + p, 403},
      {"http://127.0.0.1:" + p, "evil.example:" + p, 421},
  };
  for (const auto& c : sockets) {
    SCOPED_TRACE(c.origin + " / " + c.host);
    std::string lines =
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    if (!c.origin.empty()) lines += "Origin: " + c.origin + "\r\n";
    RawConnection conn(o.port);
    ASSERT_TRUE(conn.send("GET /__cantorio__/red HTTP/1.1\r\nHost: " + c.host + "\r\n" + lines + "\r\n"));
    const auto reply = conn.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
  }
}

TEST(Overlay, FollowsEveryStateWithSharingOnOrOffAndNoOtherView) {
  Overlay o;
  ASSERT_NE(o.port, 0);
  ASSERT_TRUE(o.hub->set_pin("1234").ok());
  ASSERT_TRUE(o.hub->publish(a_state(25, 1.0), "cantado").ok());

  // The phones' views and messages are no business of the overlay's server.
  const json others[] = {
      {{"type", "hello"}, {"view", "sala"}},
      {{"type", "hello"}, {"view", "escenario"}},
      {{"type", "hello"}, {"view", "control"}, {"device", std::string(32, 'a')}, {"proof", std::string(64, 'b')}},
      {{"type", "pair"}, {"device", std::string(32, 'a')}, {"name", "x"}, {"proof", std::string(64, 'b')}},
      {{"type", "command"}, {"seq", 1}, {"body", "{}"}, {"mac", std::string(64, 'b')}},
  };
  for (const auto& m : others) {
    SCOPED_TRACE(m.dump());
    json welcome;
    auto ws = o.socket(&welcome);
    ASSERT_TRUE(ws);
    EXPECT_EQ(welcome["pin"], false) << "the overlay needs no PIN";
    EXPECT_FALSE(welcome.contains("salt"));
    ws->send(m.dump());
    EXPECT_EQ(next_json(*ws), json::parse(R"({"type":"error","message":"Mensaje no válido"})"));
  }

  json welcome;
  auto ws = o.socket(&welcome);
  ASSERT_TRUE(ws);
  ws->send(json{{"type", "ping"}, {"id", 7}}.dump());
  EXPECT_EQ(next_json(*ws), json::parse(R"({"type":"pong","id":7,"time":1700000000000})"));
  ws->send(kHello.dump());
  EXPECT_EQ(next_json(*ws), (json{{"type", "state"}, {"state", a_state(25, 1.0)}, {"mode", "cantado"}}));

  // Sharing on and off again: the overlay's socket stays and follows on.
  o.hub->set_enabled(true);
  ASSERT_TRUE(o.hub->publish(a_state(25, 2.0), "cantado").ok());
  EXPECT_EQ(next_json(*ws)["state"]["position"], 2.0);
  o.hub->set_enabled(false);
  ASSERT_TRUE(o.hub->publish(nullptr, nullptr).ok());
  EXPECT_EQ(next_json(*ws)["state"]["hymn"], nullptr);
  EXPECT_EQ(o.hub->overlay_port(), o.port);
}

TEST(Overlay, TheNetworkServerAcceptsTheOverlayLikeTheCongregation) {
  Overlay o;
  o.hub->set_enabled(true);
  const int lan = o.hub->port().value_or(0);
  ASSERT_NE(lan, 0);
  ASSERT_TRUE(o.hub->publish(a_state(25, 3.0), nullptr).ok());
  WsClient ws;
  ASSERT_TRUE(ws.open(lan, kSocketPath, "http://127.0.0.3:" + std::to_string(lan), {}, "127.0.0.3"));
  EXPECT_EQ(next_json(ws)["type"], "welcome");
  ws.send(kHello.dump());
  EXPECT_EQ(next_json(ws), (json{{"type", "state"}, {"state", a_state(25, 3.0)}, {"mode", nullptr}}));
  RawConnection conn(lan);
  ASSERT_TRUE(conn.send(raw_get(lan, "/transmision")));
  const auto reply = conn.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "<html>transmision</html>");
}

TEST(Overlay, AClientThatKeepsSendingWhatItShouldNotIsClosed) {
  Overlay o;
  auto ws = o.socket();
  ASSERT_TRUE(ws);
  // Its budget of replies spent, the next wrong message ends it; a state never reaches it.
  for (int i = 0; i < 200; ++i) {
    if (!ws->send("not json")) break;
  }
  EXPECT_EQ(ws->close_code(), 1008);
  // The server carries on.
  auto next = o.socket();
  ASSERT_TRUE(next);
  next->send(kHello.dump());
  EXPECT_EQ(next_json(*next)["type"], "state");
}

TEST(Overlay, APortInUseIsLeftForTheSystemsChoice) {
  // Two hubs asking for the same port: the second takes another and both serve.
  ns::HubSetup first_setup;
  cantorio::test::TempDir root;
  first_setup.settings_file = root / "a.json";
  first_setup.overlay_preferred_port = ns::kOverlayPreferredPort;
  ns::Hub first(std::move(first_setup));
  ns::HubSetup second_setup;
  second_setup.settings_file = root / "b.json";
  second_setup.overlay_preferred_port = ns::kOverlayPreferredPort;
  ns::Hub second(std::move(second_setup));
  for (int i = 0; i < 500 && !(first.overlay_port() && second.overlay_port()); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(first.overlay_port());
  ASSERT_TRUE(second.overlay_port());
  EXPECT_NE(*first.overlay_port(), *second.overlay_port());
}
