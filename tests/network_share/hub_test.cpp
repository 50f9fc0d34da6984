// The network share with real sockets on 127.0.0.1: the site and nothing private, the Host
// and Origin refusals, an oversized message, a library command, the congregation's
// snapshot and changes, the slow phone, the musicians' PIN and the slow-down of wrong
// proofs (one guess at a time per address, one budget for all, guesses from other loopback
// addresses), a judgement kept past its socket, a phone that floods, the address poll,
// pairing a remote (accepted, refused, a used or expired key), every command's MAC,
// revocation, and the settings file: what it keeps, its modes, its earlier version, and a
// folder, pipe or link in its place.

#include <gtest/gtest.h>
#include <zlib.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/sha256.h"
#include "network_share/compressed_site.h"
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

// Drives a live hub from both sides: raw HTTP and WebSocket clients on loopback play the phones,
// while direct calls on the hub play the operator. Shared owns the hub with its settings folder,
// recorded events, adjustable clock and recorded waits; the helpers open a phone's socket, read
// its welcome and build proofs from the nonce in it. A proof belongs to one socket, so the welcome
// has to be read before a hello or a pairing request can be signed. Replies are read strictly in
// order, and a message left unread would be taken for the answer to the next step.
constexpr const char* kSocketPath = "/__cantorio__/red";

// The events the operator's page would get.
struct RecordedEvents final : cantorio::EventSink {
  std::mutex mutex;
  std::vector<std::pair<std::string, ojson>> events;
  // A slow receiver: while `hold`, each event waits for `release`.
  std::atomic<bool> hold{false}, holding{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  void emit(std::string_view event, const ojson& payload) noexcept override {
    if (hold) {
      holding = true;
      released.wait();
    }
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
  }
  std::vector<ojson> named(std::string_view name) {
    std::lock_guard lock(mutex);
    std::vector<ojson> out;
    for (const auto& [event, payload] : events) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }
};

// The key is raw bytes and the result is hex. Keys and salts that arrive as hex go through
// bytes_of first; signing with their hex text would give a different proof.
std::string hex_hmac(const std::string& key_bytes, const std::string& message) {
  return cantorio::to_hex(cantorio::hmac_sha256(key_bytes, message));
}

std::string bytes_of(const std::string& hex) { return cantorio::from_hex(hex).value(); }

// Passes the length explicitly, since a digest may contain zero bytes at which a C string would
// end.
std::string digest_bytes(const cantorio::Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A hub on a folder of its own, its clocks and slow-down in the test's hands.
struct Shared {
  cantorio::test::TempDir root;
  // index.html "<html>start</html>", sala/index.html "<html>sala</html>", _nuxt/app.js "console.log(1)".
  std::vector<std::uint8_t> pack = read_bytes(CANTORIO_SHARE_SITE_BLOB);
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  std::atomic<std::int64_t> now{1'700'000'000'000};
  std::atomic<long> steady_ms{0};  // how far the test moved the steady clock
  std::mutex waits_mutex;
  std::vector<long> waits;       // each slow-down asked, in ms
  bool hold_slow_downs = false;  // keep each slowed-down attempt until the test releases it
  std::vector<std::function<void()>> held;
  std::atomic<int> address_reads{0};
  int reads_before_failing = 0;  // more than 0: every read after these throws
  std::chrono::milliseconds address_refresh{5s};
  std::unique_ptr<ns::Hub> hub;

  Shared() { start(); }

  void start() {
    ns::HubSetup setup;
    setup.site = shell::AssetTable::parse(pack);
    setup.settings_file = root / ns::kSettingsFileName;
    setup.events = events;
    setup.addresses = [this] {
      if (++address_reads > reads_before_failing && reads_before_failing > 0) throw std::runtime_error("no interfaces");
      return std::vector<cantorio::NetworkAddress>{{"127.0.0.3", "wlan0", cantorio::NetworkAddress::Kind::wifi, true}};
    };
    // 127.0.1.x: phones of their own addresses.
    setup.local_addresses = [] {
      std::vector<std::string> all{"127.0.0.1", "127.0.0.3"};
      for (int i = 1; i <= 40; ++i) all.push_back("127.0.1." + std::to_string(i));
      return all;
    };
    setup.now_ms = [this] { return now.load(); };
    // A clock that stands still unless the test moves it: each wait is exactly the penalty.
    const auto fixed = std::chrono::steady_clock::now();
    setup.monotonic = [this, fixed] { return fixed + std::chrono::milliseconds(steady_ms.load()); };
    setup.slow_down = [this](std::chrono::milliseconds wait, const std::function<void()>& then) {
      {
        std::lock_guard lock(waits_mutex);
        waits.push_back(static_cast<long>(wait.count()));
        if (hold_slow_downs) {
          held.push_back(then);
          return;
        }
      }
      then();
    };
    setup.address_refresh = address_refresh;
    setup.preferred_port = 0;
    hub = std::make_unique<ns::Hub>(std::move(setup));
  }

  // 0 stands for a hub that is not sharing.
  int port() const { return hub->port().value_or(0); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

  // A socket from `address`, one of the loopback addresses the hub listens on.
  std::unique_ptr<WsClient> connect(const std::string& address = "127.0.0.1") {
    auto c = std::make_unique<WsClient>();
    if (!c->open(port(), kSocketPath, "http://" + address + ":" + std::to_string(port()), {}, address, address)) {
      return nullptr;
    }
    return c;
  }

  // The slowed-down attempts held so far, each run now; how many there were.
  std::size_t release_held() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(waits_mutex);
      now = std::exchange(held, {});
    }
    for (const auto& then : now) then();
    return now.size();
  }

  std::size_t held_count() {
    std::lock_guard lock(waits_mutex);
    return held.size();
  }

  // Empties the list as it reads it, so each check sees only the waits since the last call.
  std::vector<long> take_waits() {
    std::lock_guard lock(waits_mutex);
    return std::exchange(waits, {});
  }

  std::string settings_text() const {
    std::ifstream in(root / ns::kSettingsFileName);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Gives null when no text comes in time or the socket ends, and a discarded value for text that is
// not JSON. Neither equals an expected message, so a comparison fails without a parse exception.
json next_json(WsClient& c) {
  const auto text = c.next();
  return text ? json::parse(*text, nullptr, false) : json();
}

// A phone's socket past its welcome.
struct Phone {
  std::unique_ptr<WsClient> ws;
  json welcome;
  std::string nonce;
};

Phone phone(Shared& s, const std::string& address = "127.0.0.1") {
  Phone p{s.connect(address), {}, {}};
  if (!p.ws) return p;
  p.welcome = next_json(*p.ws);
  p.nonce = p.welcome.value("nonce", "");
  return p;
}

// A complete, valid state; tests for malformed ones start from it and spoil a single field.
ojson a_state(int hymn, double position) {
  return {{"hymn", hymn},      {"lyrics", "007"}, {"position", position}, {"at", 1'700'000'000'000}, {"playing", true},
          {"duration", 180.5}, {"black", false},  {"showLyrics", true},   {"colorMode", "dark"}};
}

// A paired remote: its device id and the key of its proofs.
struct Remote {
  std::string device;
  std::string key;  // bytes
};

// The MAC covers the nonce, the seq and the body joined by line feeds, so changing one of them or
// moving the command to another socket breaks it. The body travels as a string inside the JSON,
// which keeps the signed bytes and the sent bytes identical. nonce_override exists to sign for the
// wrong socket.
std::string command(const Phone& p, const Remote& r, std::int64_t seq, const std::string& body,
                    const std::string& nonce_override = {}) {
  const std::string nonce = nonce_override.empty() ? p.nonce : nonce_override;
  return json{{"type", "command"},
              {"seq", seq},
              {"body", body},
              {"mac", hex_hmac(r.key, nonce + "\n" + std::to_string(seq) + "\n" + body)}}
      .dump();
}

// A new phone asking to pair `device` with `key` (hex), its proof made over `nonce` (by
// default, the one its welcome gave).
Phone pair_attempt(Shared& s, const std::string& key, const std::string& device, const std::string& nonce = {}) {
  Phone p = phone(s);
  p.ws->send(json{{"type", "pair"},
                  {"device", device},
                  {"name", "Teléfono de Ana"},
                  {"proof", hex_hmac(bytes_of(key), nonce.empty() ? p.nonce : nonce)}}
                 .dump());
  return p;
}

// Pairs a new remote with the operator's answer; returns it with the socket still open.
std::pair<Phone, std::optional<Remote>> pair_remote(Shared& s, const std::string& device, bool accept) {
  const std::string key = s.hub->new_pairing_key()["key"].get<std::string>();
  Phone p = pair_attempt(s, key, device);
  const json waiting = next_json(*p.ws);
  if (waiting.value("type", "") != "pairing") return {std::move(p), std::nullopt};
  s.hub->answer_pairing(device, accept);
  if (!accept) return {std::move(p), std::nullopt};
  // Both sides derive the token; its SHA-256 keys every proof.
  const std::string token =
      digest_bytes(cantorio::hmac_sha256(bytes_of(key), "cantorio-remote:" + device + ":" + p.nonce));
  return {std::move(p), Remote{device, digest_bytes(cantorio::sha256(token))}};
}

}  // namespace

TEST(NetworkShare, ServesTheSiteAndNothingPrivateToTheHostsOfThisMachine) {
  Shared s;
  EXPECT_FALSE(s.hub->port()) << "off by default";
  const json off = s.hub->status();
  EXPECT_EQ(off["enabled"], false);
  EXPECT_TRUE(off["port"].is_null());

  const json on = s.hub->set_enabled(true).value();
  ASSERT_TRUE(s.hub->port());
  const int port = s.port();
  EXPECT_EQ(on["enabled"], true);
  EXPECT_EQ(on["port"], port);
  EXPECT_EQ(on["addresses"],
            json::parse(R"([{"address":"127.0.0.3","label":"Wi-Fi","interface":"wlan0","url":"http://127.0.0.3:)" +
                        std::to_string(port) + R"(/sala"}])"));
  EXPECT_EQ(on["connected"], json::parse(R"({"sala":0,"escenario":0,"control":0})"));

  const std::string p = std::to_string(port);
  const struct {
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {raw_get(port, "/sala"), 200, "<html>sala</html>"},
      {raw_get(port, "/_nuxt/app.js"), 200, "console.log(1)"},
      {raw_get(port, "/__cantorio__/invoke"), 404, ""},
      {raw_get(port, "/__cantorio__/invoke", "Content-Length: 2\r\n", "POST") + "{}", 405, ""},
      {raw_get(port, "/__cantorio__/events"), 404, ""},
      {raw_get(port, "/__cantorio__/red"), 404, ""},
      // A track's address is no track here: the start page, as for any unknown path.
      {raw_get(port, "/0123abcd/cantado/001.mp3"), 200, "<html>start</html>"},
      {"GET /sala HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n", 200, "<html>sala</html>"},
      {"GET /sala HTTP/1.1\r\nHost: 127.0.0.3:" + p + "\r\n\r\n", 200, "<html>sala</html>"},
      {"GET /sala HTTP/1.1\r\nHost: 192.0.2.10:" + p + "\r\n\r\n", 421, ""},
      {"GET /sala HTTP/1.1\r\nHost: iglesia.example:" + p + "\r\n\r\n", 421, ""},
      {"GET /sala HTTP/1.1\r\nHost: 127.0.0.3:1\r\n\r\n", 421, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    RawConnection conn(port);
    ASSERT_TRUE(conn.send(c.request));
    const auto reply = conn.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
  }

  // The socket: only a page of the address the phone asked for.
  const struct {
    std::string origin;
    std::string host;
    int status;
  } sockets[] = {
      {"", "127.0.0.1:" + p, 403},
      {"http://iglesia.example", "127.0.0.1:" + p, 403},
      {"http://localhost:" + p, "127.0.0.1:" + p, 403},
      {"https://127.0.0.1:" + p, "127.0.0.1:" + p, 403},
      {"http://127.0.0.1:" + p, "evil.example:" + p, 421},
  };
  for (const auto& c : sockets) {
    SCOPED_TRACE(c.origin + " / " + c.host);
    std::string lines =
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    if (!c.origin.empty()) lines += "Origin: " + c.origin + "\r\n";
    RawConnection conn(port);
    ASSERT_TRUE(conn.send("GET /__cantorio__/red HTTP/1.1\r\nHost: " + c.host + "\r\n" + lines + "\r\n"));
    const auto reply = conn.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
  }
  WsClient by_name;
  EXPECT_TRUE(by_name.open(port, kSocketPath, "http://localhost:" + p, "localhost:" + p));

  // Off: the port closes.
  const json stopped = s.hub->set_enabled(false).value();
  EXPECT_EQ(stopped["enabled"], false);
  EXPECT_TRUE(stopped["port"].is_null());
  EXPECT_TRUE(by_name.close_code());
  RawConnection gone(port);
  EXPECT_FALSE(gone.connected() && gone.send(raw_get(port, "/sala")) && gone.read_reply());
}

namespace {

// The bytes a gzip stream inflates to, or "<broken>".
std::string gunzip(const std::string& packed) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "<broken>";
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "<broken>";
}

}  // namespace

TEST(NetworkShare, AcceptEncodingAdmitsGzipUnlessItsQualityIsNought) {
  const struct {
    std::string_view field;
    bool gzip;
  } cases[] = {
      {"gzip, deflate", true},
      {"deflate, GZip", true},
      {"gzip;q=0.5", true},
      {"br;q=1, gzip ; q=0.1", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;q=x", false},
      {"x-gzip, br", false},
      {"", false},
      {"identity, *;q=0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ns::accepts_gzip(c.field), c.gzip) << c.field;
}

TEST(NetworkShare, TextFilesGoCompressedToPhonesThatTakeGzip) {
  Shared s;
  s.hub->set_enabled(true);
  const int port = s.port();
  const auto fetch = [port](std::string_view target, std::string_view accept) {
    RawConnection conn(port);
    EXPECT_TRUE(conn.send(raw_get(port, target, accept)));
    return conn.read_reply().value_or(RawReply{});
  };
  const RawReply plain = fetch("/_nuxt/words.js", "");
  ASSERT_EQ(plain.status, 200);
  ASSERT_GT(plain.body.size(), 8000u);
  EXPECT_EQ(plain.header("content-encoding"), "<absent>");
  EXPECT_EQ(plain.header("vary"), "Accept-Encoding");

  // Twice: once compressed on the spot, once from what the first request kept.
  for (int round = 0; round < 2; ++round) {
    const RawReply packed = fetch("/_nuxt/words.js", "Accept-Encoding: gzip, deflate\r\n");
    EXPECT_EQ(packed.status, 200);
    EXPECT_EQ(packed.header("content-encoding"), "gzip");
    EXPECT_EQ(packed.header("content-type"), plain.header("content-type"));
    EXPECT_LT(packed.body.size(), plain.body.size() / 4);
    EXPECT_EQ(gunzip(packed.body), plain.body) << "round " << round;
  }
  EXPECT_EQ(fetch("/_nuxt/words.js", "Accept-Encoding: gzip;q=0\r\n").header("content-encoding"), "<absent>");
  // A page too small to gain stays as it is.
  const RawReply small = fetch("/sala", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(small.header("content-encoding"), "<absent>");
  EXPECT_EQ(small.body, "<html>sala</html>");
}

TEST(NetworkShare, CongregationGetsTheSnapshotThenEachChangeAndNothingElse) {
  Shared s;
  s.hub->set_enabled(true);
  Phone p = phone(s);
  ASSERT_TRUE(p.ws);
  EXPECT_EQ(p.welcome["type"], "welcome");
  EXPECT_EQ(p.nonce.size(), 32u);
  EXPECT_EQ(p.welcome["time"], s.now.load());
  EXPECT_EQ(p.welcome["pin"], false);

  // The clock, before any hello.
  s.now += 5;
  p.ws->send(R"({"type":"ping","id":7})");
  EXPECT_EQ(next_json(*p.ws), json::parse(R"({"type":"pong","id":7,"time":1700000000005})"));

  p.ws->send(R"({"type":"hello","view":"sala"})");
  const json snapshot = next_json(*p.ws);
  EXPECT_EQ(snapshot["type"], "state");
  EXPECT_TRUE(snapshot["state"]["hymn"].is_null()) << snapshot;
  EXPECT_TRUE(snapshot["mode"].is_null());
  EXPECT_EQ(s.hub->status()["connected"]["sala"], 1);

  ASSERT_TRUE(s.hub->publish(a_state(25, 12.5), "cantado").ok());
  const json change = next_json(*p.ws);
  EXPECT_EQ(change["state"], json(a_state(25, 12.5)));
  EXPECT_EQ(change["mode"], "cantado");

  // Not presenting: the neutral screen.
  ASSERT_TRUE(s.hub->publish(nullptr, nullptr).ok());
  EXPECT_TRUE(next_json(*p.ws)["state"]["hymn"].is_null());

  // A malformed state reaches no phone.
  ojson bad = a_state(25, 1);
  bad["colorMode"] = "sepia";
  EXPECT_FALSE(s.hub->publish(bad, "cantado").ok());
  EXPECT_FALSE(s.hub->publish(a_state(25, 1), "karaoke").ok());

  // The library's commands, and anything else, are refused; the socket stays.
  for (const std::string bad_message :
       {R"({"cmd":"install_audio_pack","args":{}})", "not json", R"({"type":"hello","view":"sala"})",
        R"({"type":"command","seq":1,"body":"{}","mac":"00"})"}) {
    SCOPED_TRACE(bad_message);
    p.ws->send(bad_message);
    EXPECT_EQ(next_json(*p.ws), json::parse(R"({"type":"error","message":"Mensaje no válido"})"));
  }
  p.ws->send(R"({"type":"ping","id":8})");
  EXPECT_EQ(next_json(*p.ws)["type"], "pong");

  // A message past the 4 KiB bound ends the socket as too big.
  p.ws->send(std::string(5000, ' '));
  EXPECT_EQ(p.ws->close_code(), 1009);
}

TEST(NetworkShare, ASlowPhoneGetsTheLatestStateOnly) {
  Shared s;
  s.hub->set_enabled(true);
  Phone slow = phone(s);
  ASSERT_TRUE(slow.ws);
  slow.ws->send(R"({"type":"hello","view":"sala"})");
  ASSERT_EQ(next_json(*slow.ws)["type"], "state");

  // Many more states than the sockets' buffers hold, while the phone reads nothing.
  constexpr int kStates = 60000;
  for (int i = 1; i <= kStates; ++i) ASSERT_TRUE(s.hub->publish(a_state(1 + i % 600, i), nullptr).ok());

  int received = 0;
  json last = json::object();
  while (received < kStates && last.value("state", json::object()).value("position", 0.0) != kStates) {
    const auto text = slow.ws->next();
    ASSERT_TRUE(text) << "after " << received;
    last = json::parse(*text);
    ++received;
  }
  EXPECT_EQ(last["state"]["position"], kStates) << "the newest state arrives";
  EXPECT_LT(received, kStates / 2) << "no backlog";
}

TEST(NetworkShare, MusiciansPinAndTheSlowDownOfWrongProofs) {
  Shared s;
  s.hub->set_enabled(true);
  EXPECT_FALSE(s.hub->set_pin("12a4").ok());
  EXPECT_FALSE(s.hub->set_pin("123").ok());
  ASSERT_TRUE(s.hub->set_pin("4821").ok());
  EXPECT_EQ(s.hub->status()["pin"], true);

  // The proof's key is the PIN's salted hash; the salt comes with the welcome.
  auto proof_for = [](const Phone& p, const std::string& pin) {
    const std::string salt = bytes_of(p.welcome["salt"].get<std::string>());
    return hex_hmac(digest_bytes(cantorio::sha256(salt + pin)), p.nonce);
  };
  const struct {
    std::string pin;  // "" sends no proof
    long wait;        // what this attempt waited, ms
  } attempts[] = {
      {"0000", 0},
      {"", 1000},
      {"4822", 2000},
      {"1111", 4000},
      {"2222", 8000},
      {"3333", 16000},
      {"5555", 30000},
      {"6666", 30000},
      // The right PIN is let in after its wait; then the count starts again.
      {"4821", 30000},
      {"9999", 0},
      {"4821", 1000},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.pin);
    Phone p = phone(s);
    ASSERT_TRUE(p.ws);
    EXPECT_EQ(p.welcome["pin"], true);
    json hello{{"type", "hello"}, {"view", "escenario"}};
    if (!a.pin.empty()) hello["proof"] = proof_for(p, a.pin);
    p.ws->send(hello.dump());
    const json answer = next_json(*p.ws);
    if (a.pin == "4821") {
      EXPECT_EQ(answer["type"], "state");
    } else {
      EXPECT_EQ(answer, json::parse(R"({"type":"refused","reason":"pin","message":"PIN incorrecto"})"));
      EXPECT_EQ(p.ws->close_code(), 4003);
    }
    const auto waits = s.take_waits();
    EXPECT_EQ(waits, a.wait == 0 ? std::vector<long>{} : std::vector<long>{a.wait});
  }

  // Without a PIN the view is open.
  ASSERT_TRUE(s.hub->set_pin("").ok());
  Phone open = phone(s);
  EXPECT_EQ(open.welcome["pin"], false);
  open.ws->send(R"({"type":"hello","view":"escenario"})");
  EXPECT_EQ(next_json(*open.ws)["type"], "state");
}

namespace {

std::string pin_proof(const Phone& p, const std::string& pin) {
  const std::string salt = bytes_of(p.welcome["salt"].get<std::string>());
  return hex_hmac(digest_bytes(cantorio::sha256(salt + pin)), p.nonce);
}

json pin_hello(const Phone& p, const std::string& pin) {
  return {{"type", "hello"}, {"view", "escenario"}, {"proof", pin_proof(p, pin)}};
}

const json kWrongPin = json::parse(R"({"type":"refused","reason":"pin","message":"PIN incorrecto"})");

}  // namespace

TEST(NetworkShare, GuessesSentSideBySideAreJudgedOneAtATime) {
  Shared s;
  s.hub->set_enabled(true);
  ASSERT_TRUE(s.hub->set_pin("4821").ok());
  Phone first = phone(s);
  first.ws->send(pin_hello(first, "0000").dump());
  ASSERT_EQ(next_json(*first.ws), kWrongPin);

  // Five guesses from one address before any is judged: one waits its turn, the others
  // are sent away unjudged (no refusal, so a remote would keep its token).
  s.hold_slow_downs = true;
  std::vector<Phone> batch;
  for (int i = 0; i < 5; ++i) {
    batch.push_back(phone(s));
    ASSERT_TRUE(batch.back().ws);
    batch.back().ws->send(pin_hello(batch.back(), "100" + std::to_string(i)).dump());
  }
  for (std::size_t i = 1; i < batch.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(batch[i].ws->close_code(), 1013);
  }
  EXPECT_EQ(s.take_waits(), std::vector<long>{1000});
  ASSERT_EQ(s.release_held(), 1u);
  EXPECT_EQ(next_json(*batch[0].ws), kWrongPin);
  s.hold_slow_downs = false;

  // The count went on from there, and it doubles.
  for (const long wait : {2000L, 4000L}) {
    Phone p = phone(s);
    p.ws->send(pin_hello(p, "2222").dump());
    EXPECT_EQ(next_json(*p.ws), kWrongPin);
    EXPECT_EQ(s.take_waits(), std::vector<long>{wait});
  }

  // An address quiet for a while is forgiven: the count starts again.
  s.steady_ms += 11L * 60 * 1000;
  for (const long wait : {0L, 1000L}) {
    Phone p = phone(s);
    p.ws->send(pin_hello(p, "3333").dump());
    EXPECT_EQ(next_json(*p.ws), kWrongPin);
    EXPECT_EQ(s.take_waits(), wait == 0 ? std::vector<long>{} : std::vector<long>{wait});
  }
}

TEST(NetworkShare, PinGuessesFromManyAddressesShareOneBudget) {
  Shared s;
  s.hub->set_enabled(true);
  ASSERT_TRUE(s.hub->set_pin("4821").ok());
  // One wrong guess from each of 23 addresses: none of them has a penalty of its own.
  std::vector<long> waited;
  for (int i = 1; i <= 23; ++i) {
    SCOPED_TRACE(i);
    Phone p = phone(s, "127.0.1." + std::to_string(i));
    ASSERT_TRUE(p.ws);
    p.ws->send(pin_hello(p, "0000").dump());
    EXPECT_EQ(next_json(*p.ws), kWrongPin);
    const auto waits = s.take_waits();
    waited.push_back(waits.empty() ? 0 : waits.front());
  }
  std::vector<long> expected(20, 0);
  expected.insert(expected.end(), {15000, 30000, 45000});
  EXPECT_EQ(waited, expected);

  // The right PIN is let in after its turn, and gives its slot back.
  Phone right = phone(s, "127.0.1.30");
  right.ws->send(pin_hello(right, "4821").dump());
  EXPECT_EQ(next_json(*right.ws)["type"], "state");
  EXPECT_EQ(s.take_waits(), std::vector<long>{60000});
  // A paired remote's proof does not wait for the musicians' budget.
  Phone remote = phone(s, "127.0.1.31");
  remote.ws->send(
      json{{"type", "hello"}, {"view", "control"}, {"device", std::string(32, 'a')}, {"proof", std::string(64, '0')}}
          .dump());
  EXPECT_EQ(next_json(*remote.ws)["reason"], "unpaired");
  EXPECT_EQ(s.take_waits(), std::vector<long>{});
}

TEST(NetworkShare, AJudgementKeptPastItsSocketReachesNoOtherSocket) {
  Shared s;
  s.hub->set_enabled(true);
  ASSERT_TRUE(s.hub->set_pin("4821").ok());
  Phone first = phone(s);
  first.ws->send(pin_hello(first, "0000").dump());
  ASSERT_EQ(next_json(*first.ws), kWrongPin);

  // A wrong guess waits its turn; its phone leaves before it is judged.
  s.hold_slow_downs = true;
  Phone gone = phone(s);
  gone.ws->send(pin_hello(gone, "1111").dump());
  // The hub reads it on its own thread, whenever a busy machine lets it: wait, bounded.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (s.held_count() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(s.held_count(), 1u);
  gone.ws.reset();

  // New phones of the congregation come in meanwhile (the server may give one of them the
  // handle the leaver had).
  std::vector<Phone> congregation;
  for (int i = 0; i < 20; ++i) {
    congregation.push_back(phone(s));
    ASSERT_TRUE(congregation.back().ws);
    congregation.back().ws->send(R"({"type":"hello","view":"sala"})");
    ASSERT_EQ(next_json(*congregation.back().ws)["type"], "state");
  }
  s.hold_slow_downs = false;
  EXPECT_EQ(s.release_held(), 1u);
  for (auto& p : congregation) {
    p.ws->send(R"({"type":"ping","id":1})");
    EXPECT_EQ(next_json(*p.ws)["type"], "pong");
  }
  EXPECT_EQ(s.hub->status()["connected"]["sala"], 20);
}

TEST(NetworkShare, APhoneThatKeepsSendingWhatItShouldNotIsClosed) {
  Shared s;
  s.hub->set_enabled(true);
  Phone pinger = phone(s);
  pinger.ws->send(R"({"type":"hello","view":"sala"})");
  ASSERT_EQ(next_json(*pinger.ws)["type"], "state");
  // Pings past the budget go unanswered; the socket stays.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(pinger.ws->send(R"({"type":"ping","id":)" + std::to_string(i) + "}"));
  int pongs = 0;
  while (pinger.ws->next(1s)) ++pongs;
  s.steady_ms += 1000;  // a second later there is room again
  pinger.ws->send(R"({"type":"ping","id":1000})");
  bool answered = false;
  for (int i = 0; i < 40 && !answered; ++i) {
    const json pong = next_json(*pinger.ws);
    answered = pong.value("id", -1) == 1000;
    pongs += pong.value("id", 1000) < 1000;
  }
  EXPECT_TRUE(answered);
  EXPECT_GT(pongs, 0);
  EXPECT_LE(pongs, 30);

  // Messages it may not send: a few errors, then the socket ends.
  Phone flooder = phone(s);
  flooder.ws->send(R"({"type":"hello","view":"sala"})");
  ASSERT_EQ(next_json(*flooder.ws)["type"], "state");
  for (int i = 0; i < 200; ++i) {
    if (!flooder.ws->send("{}")) break;
  }
  int errors = 0;
  while (const auto text = flooder.ws->next(2s)) errors += json::parse(*text)["type"] == "error";
  EXPECT_LE(errors, 30);
  EXPECT_EQ(flooder.ws->close_code(), 1008);
  // The others carry on.
  pinger.ws->send(R"({"type":"ping","id":1001})");
  EXPECT_EQ(next_json(*pinger.ws)["id"], 1001);
}

TEST(NetworkShare, TheAddressPollEndsWhenSharingStops) {
  Shared s;
  s.address_refresh = 20ms;
  s.hub.reset();
  s.start();
  for (int i = 0; i < 50; ++i) {
    s.hub->set_enabled(true);
    s.hub->set_enabled(false);
  }
  s.hub->set_enabled(true);
  // One poll: 25 reads take at least 25 periods (each poll reads once a period).
  s.address_reads = 0;
  const auto started = std::chrono::steady_clock::now();
  while (s.address_reads < 25 && std::chrono::steady_clock::now() - started < 20s) std::this_thread::sleep_for(5ms);
  ASSERT_GE(s.address_reads.load(), 25);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 24 * 20ms);

  // Off: no more reads (one may be under way).
  s.hub->set_enabled(false);
  const int at_stop = s.address_reads;
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(s.address_reads.load(), at_stop + 1);
}

TEST(NetworkShare, APhonesPageIsAnsweredWhileAnOperatorsChangeHoldsTheHub) {
  Shared s;
  s.hub->set_enabled(true);
  const int port = s.port();
  // The operator's change holds the hub while it is saved and told (a slow disk, here a
  // slow receiver of its event); the phones' Host check does not wait for it.
  s.events->hold = true;
  auto change = std::async(std::launch::async, [&] { return s.hub->set_pin("1234"); });
  const auto started = std::chrono::steady_clock::now();
  while (!s.events->holding && std::chrono::steady_clock::now() - started < 10s) std::this_thread::sleep_for(5ms);
  RawConnection conn(port);
  const bool sent = conn.send(raw_get(port, "/sala"));
  const auto reply = conn.read_reply(false, 5s);
  s.events->release.set_value();
  EXPECT_TRUE(s.events->holding.load());
  ASSERT_TRUE(sent);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "<html>sala</html>");
  EXPECT_TRUE(change.get().ok());
}

TEST(NetworkShare, AnAddressPollThatThrowsEndsNeitherThePollNorTheProgram) {
  Shared s;
  s.address_refresh = 20ms;
  s.reads_before_failing = 1;  // sharing's start reads; every poll after it throws
  s.hub.reset();
  s.start();
  s.hub->set_enabled(true);
  const auto started = std::chrono::steady_clock::now();
  while (s.address_reads < 6 && std::chrono::steady_clock::now() - started < 20s) std::this_thread::sleep_for(5ms);
  EXPECT_GE(s.address_reads.load(), 6);
  const json status = s.hub->status();
  EXPECT_EQ(status["enabled"], true);
  ASSERT_EQ(status["addresses"].size(), 1u);
  EXPECT_EQ(status["addresses"][0]["address"], "127.0.0.3");
}

TEST(NetworkShare, PairingARemoteAcceptedRefusedAndKeysUsedOrExpired) {
  Shared s;
  s.hub->set_enabled(true);
  const std::string device = "0123456789abcdef0123456789abcdef";

  const json key = s.hub->new_pairing_key();
  EXPECT_EQ(key["url"],
            "http://127.0.0.3:" + std::to_string(s.port()) + "/control#pair=" + key["key"].get<std::string>());
  EXPECT_EQ(key["expires"], s.now.load() + 600000);

  auto [accepted, remote] = pair_remote(s, device, true);
  ASSERT_TRUE(remote);
  EXPECT_EQ(next_json(*accepted.ws), json::parse(R"({"type":"paired","device":")" + device + R"("})"));
  EXPECT_EQ(next_json(*accepted.ws)["type"], "state");
  const json status = s.hub->status();
  ASSERT_EQ(status["remotes"].size(), 1u);
  EXPECT_EQ(status["remotes"][0]["name"], "Teléfono de Ana");
  EXPECT_EQ(status["remotes"][0]["paired"], s.now.load());
  EXPECT_EQ(status["connected"]["control"], 1);
  // The operator saw the request while it waited.
  bool asked = false;
  for (const auto& e : s.events->named(ns::kStatusEvent)) {
    asked = asked || (e["pending"].size() == 1 && e["pending"][0]["device"] == device);
  }
  EXPECT_TRUE(asked);

  // Later, on a new socket: the remote proves its token.
  Phone again = phone(s);
  again.ws->send(
      json{{"type", "hello"}, {"view", "control"}, {"device", device}, {"proof", hex_hmac(remote->key, again.nonce)}}
          .dump());
  EXPECT_EQ(next_json(*again.ws)["type"], "state");

  // Refused by the operator.
  auto [refused, none] = pair_remote(s, "fedcba9876543210fedcba9876543210", false);
  EXPECT_FALSE(none);
  EXPECT_EQ(next_json(*refused.ws),
            json::parse(R"({"type":"refused","reason":"pairing","message":"El operador rechazó este control"})"));
  EXPECT_EQ(refused.ws->close_code(), 4001);

  // A key once used, a wrong proof, an expired key.
  const json bad_key =
      json::parse(R"({"type":"refused","reason":"key","message":"Código de emparejamiento no válido"})");
  const std::string used = s.hub->new_pairing_key()["key"].get<std::string>();
  Phone first = pair_attempt(s, used, "11111111111111111111111111111111");
  ASSERT_EQ(next_json(*first.ws)["type"], "pairing");
  Phone second = pair_attempt(s, used, "22222222222222222222222222222222");
  EXPECT_EQ(next_json(*second.ws), bad_key) << "used";
  EXPECT_EQ(second.ws->close_code(), 4001);
  const std::string fresh = s.hub->new_pairing_key()["key"].get<std::string>();
  Phone wrong = pair_attempt(s, fresh, "33333333333333333333333333333333", "another nonce");
  EXPECT_EQ(next_json(*wrong.ws), bad_key) << "wrong proof";
  s.now += 600001;
  Phone late = pair_attempt(s, fresh, "44444444444444444444444444444444");
  EXPECT_EQ(next_json(*late.ws), bad_key) << "expired";
  EXPECT_EQ(s.take_waits(), (std::vector<long>{1000, 2000})) << "wrong keys slowed down too";
}

TEST(NetworkShare, EveryCommandIsCheckedAndARevokedRemoteIsClosed) {
  Shared s;
  s.hub->set_enabled(true);
  const std::string device = "abcdefabcdefabcdefabcdefabcdef01";
  auto paired = pair_remote(s, device, true);
  Phone& p = paired.first;
  const std::optional<Remote>& remote = paired.second;
  ASSERT_TRUE(remote);
  ASSERT_EQ(next_json(*p.ws)["type"], "paired");
  ASSERT_EQ(next_json(*p.ws)["type"], "state");

  p.ws->send(command(p, *remote, 1, R"({"action":"hymn","number":7})"));
  EXPECT_EQ(next_json(*p.ws), json::parse(R"({"type":"ack","seq":1})"));
  const auto actions = s.events->named(ns::kRemoteEvent);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(json::parse(actions[0].dump()),
            json::parse(R"({"action":"hymn","number":7,"device":")" + device + R"("})"));

  for (const auto& [seq, body] :
       std::vector<std::pair<int, std::string>>{{2, R"({"action":"hymn","number":614})"},
                                                {3, R"({"action":"fly"})"},
                                                {4, "not json"},
                                                {5, R"({"action":"mode","mode":"karaoke"})"}}) {
    SCOPED_TRACE(body);
    p.ws->send(command(p, *remote, seq, body));
    EXPECT_EQ(next_json(*p.ws),
              json::parse(R"({"type":"error","seq":)" + std::to_string(seq) + R"(,"message":"Orden no válida"})"));
  }
  p.ws->send(command(p, *remote, 6, R"({"action":"mode","mode":"acapella"})"));
  EXPECT_EQ(next_json(*p.ws)["type"], "ack");

  // Each forgery on a socket of its own: the socket is refused and closed.
  const Remote forger{device, std::string(32, 'x')};
  const struct {
    const char* what;
    std::function<std::string(const Phone&)> message;
  } forgeries[] = {
      {"a replayed seq", [&](const Phone& q) { return command(q, *remote, 1, R"({"action":"next"})"); }},
      {"a wrong key", [&](const Phone& q) { return command(q, forger, 10, R"({"action":"next"})"); }},
      {"another socket's nonce",
       [&](const Phone& q) { return command(q, *remote, 10, R"({"action":"next"})", p.nonce); }},
      {"a body changed after signing",
       [&](const Phone& q) {
         json m = json::parse(command(q, *remote, 10, R"({"action":"next"})"));
         m["body"] = R"({"action":"black"})";
         return m.dump();
       }},
      {"no mac", [&](const Phone&) { return std::string(R"({"type":"command","seq":10,"body":"{}"})"); }},
      {"a library command", [&](const Phone&) { return std::string(R"({"cmd":"install_audio_pack"})"); }},
  };
  for (const auto& f : forgeries) {
    SCOPED_TRACE(f.what);
    Phone q = phone(s);
    q.ws->send(
        json{{"type", "hello"}, {"view", "control"}, {"device", device}, {"proof", hex_hmac(remote->key, q.nonce)}}
            .dump());
    ASSERT_EQ(next_json(*q.ws)["type"], "state");
    // The first command of a socket counts from its own seq.
    q.ws->send(command(q, *remote, 5, R"({"action":"play"})"));
    ASSERT_EQ(next_json(*q.ws)["type"], "ack");
    q.ws->send(f.message(q));
    EXPECT_EQ(next_json(*q.ws),
              json::parse(R"({"type":"refused","reason":"unpaired","message":"Este control no está emparejado"})"));
    EXPECT_EQ(q.ws->close_code(), 4001);
  }
  EXPECT_EQ(s.events->named(ns::kRemoteEvent).size(), 2u + std::size(forgeries)) << "no forged action got through";

  // Revoked: its open socket is closed at once, and it cannot come back.
  const json after = s.hub->revoke(device).value();
  EXPECT_TRUE(after["remotes"].empty());
  EXPECT_EQ(next_json(*p.ws),
            json::parse(R"({"type":"refused","reason":"unpaired","message":"Este control no está emparejado"})"));
  EXPECT_EQ(p.ws->close_code(), 4001);
  Phone back = phone(s);
  back.ws->send(
      json{{"type", "hello"}, {"view", "control"}, {"device", device}, {"proof", hex_hmac(remote->key, back.nonce)}}
          .dump());
  EXPECT_EQ(next_json(*back.ws)["reason"], "unpaired");
  EXPECT_EQ(back.ws->close_code(), 4001);
}

TEST(NetworkShare, RemembersItsSettingsWithNoSecretInClear) {
  Shared s;
  s.hub->set_enabled(true);
  ASSERT_TRUE(s.hub->set_pin("73915284").ok());
  const std::string device = "5555aaaa5555aaaa5555aaaa5555aaaa";
  const std::string key = s.hub->new_pairing_key()["key"].get<std::string>();
  Phone p = pair_attempt(s, key, device);
  ASSERT_EQ(next_json(*p.ws)["type"], "pairing");
  s.hub->answer_pairing(device, true);
  const std::string token =
      digest_bytes(cantorio::hmac_sha256(bytes_of(key), "cantorio-remote:" + device + ":" + p.nonce));

  const std::string file = s.settings_text();
  EXPECT_EQ(file.find("73915284"), std::string::npos) << file;
  EXPECT_EQ(file.find(cantorio::to_hex(token)), std::string::npos) << file;
  EXPECT_EQ(file.find(key), std::string::npos) << file;
  const json saved = json::parse(file);
  EXPECT_EQ(saved["enabled"], true);
  EXPECT_EQ(saved["remotes"][0]["device"], device);

  // A new run: sharing starts by itself, with the same PIN and remote.
  p.ws.reset();
  s.hub.reset();
  s.start();
  const json status = s.hub->status();
  EXPECT_EQ(status["enabled"], true);
  EXPECT_TRUE(status["port"].is_number());
  EXPECT_EQ(status["pin"], true);
  ASSERT_EQ(status["remotes"].size(), 1u);
  Phone back = phone(s);
  ASSERT_TRUE(back.ws);
  back.ws->send(json{{"type", "hello"},
                     {"view", "control"},
                     {"device", device},
                     {"proof", hex_hmac(digest_bytes(cantorio::sha256(token)), back.nonce)}}
                    .dump());
  EXPECT_EQ(next_json(*back.ws)["type"], "state");

  // Off is remembered too.
  s.hub->set_enabled(false);
  s.hub.reset();
  s.start();
  EXPECT_EQ(s.hub->status()["enabled"], false);
  EXPECT_FALSE(s.hub->port());
}

namespace {

// Every hexadecimal string of 64 digits anywhere in a JSON value.
void hex64_in(const json& v, std::vector<std::string>& out) {
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    if (text.size() == 64 && cantorio::from_hex(text)) out.push_back(text);
  }
  if (v.is_structured()) {
    for (const auto& child : v) hex64_in(child, out);
  }
}

json control_hello(const Phone& p, const std::string& device, const std::string& key) {
  return {{"type", "hello"}, {"view", "control"}, {"device", device}, {"proof", hex_hmac(key, p.nonce)}};
}

#ifndef _WIN32
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
#endif

}  // namespace

TEST(NetworkShare, TheSettingsFileAloneProvesNothingAndIsTheUsersOnly) {
  Shared s;
  s.hub->set_enabled(true);
  ASSERT_TRUE(s.hub->set_pin("4821").ok());
  const std::string device = "5555aaaa5555aaaa5555aaaa5555aaaa";
  auto paired = pair_remote(s, device, true);
  ASSERT_TRUE(paired.second);
  const Remote remote = *paired.second;
#ifndef _WIN32
  EXPECT_EQ(mode_of(s.root.path()), 0700u);
  EXPECT_EQ(mode_of(s.root / ns::kSettingsFileName), 0600u);
  EXPECT_EQ(mode_of(s.root / ns::kSecretFileName), 0600u);
#endif

  // Whoever holds a copy of the file tries each key-sized value in it as the key of a proof.
  const json file = json::parse(s.settings_text());
  const std::string salt = file["pin"]["salt"].get<std::string>();
  const std::string pin_key = cantorio::to_hex(cantorio::sha256(bytes_of(salt) + "4821"));
  EXPECT_EQ(s.settings_text().find(pin_key), std::string::npos);
  EXPECT_EQ(s.settings_text().find(cantorio::to_hex(remote.key)), std::string::npos);
  std::vector<std::string> candidates;
  hex64_in(file, candidates);
  EXPECT_EQ(candidates.size(), 2u);
  for (const auto& candidate : candidates) {
    SCOPED_TRACE(candidate);
    Phone musician = phone(s);
    musician.ws->send(
        json{{"type", "hello"}, {"view", "escenario"}, {"proof", hex_hmac(bytes_of(candidate), musician.nonce)}}
            .dump());
    EXPECT_EQ(next_json(*musician.ws), kWrongPin);
    Phone forger = phone(s);
    forger.ws->send(control_hello(forger, device, bytes_of(candidate)).dump());
    EXPECT_EQ(next_json(*forger.ws)["reason"], "unpaired");
  }

  // The program itself, run again, still knows both.
  paired.first.ws.reset();
  s.hub.reset();
  s.start();
  Phone musician = phone(s);
  musician.ws->send(pin_hello(musician, "4821").dump());
  EXPECT_EQ(next_json(*musician.ws)["type"], "state");
  Phone back = phone(s);
  back.ws->send(control_hello(back, device, remote.key).dump());
  EXPECT_EQ(next_json(*back.ws)["type"], "state");

  // Without the device's secret the PIN is still asked for, and nothing proves it.
  musician.ws.reset();
  back.ws.reset();
  s.hub.reset();
  std::filesystem::remove(s.root / ns::kSecretFileName);
  s.start();
  EXPECT_EQ(s.hub->status()["pin"], true);
  Phone locked = phone(s);
  locked.ws->send(pin_hello(locked, "4821").dump());
  EXPECT_EQ(next_json(*locked.ws), kWrongPin);
  Phone unpaired = phone(s);
  unpaired.ws->send(control_hello(unpaired, device, remote.key).dump());
  EXPECT_EQ(next_json(*unpaired.ws)["reason"], "unpaired");
}

TEST(NetworkShare, ASettingsFileOfTheEarlierVersionIsReadAndSealed) {
  Shared s;
  s.hub.reset();
  const std::string salt = std::string(32, '7');
  const std::string pin_key = cantorio::to_hex(cantorio::sha256(bytes_of(salt) + "4821"));
  const std::string device = "0123456789abcdef0123456789abcdef";
  const std::string token_key = cantorio::to_hex(cantorio::sha256("a remote's token"));
  {
    std::ofstream out(s.root / ns::kSettingsFileName);
    out << json{{"enabled", true},
                {"pin", {{"salt", salt}, {"hash", pin_key}}},
                {"remotes", {{{"device", device}, {"name", "Bajo"}, {"paired", 1}, {"token_sha256", token_key}}}}}
               .dump(2);
  }
#ifndef _WIN32
  ::chmod((s.root / ns::kSettingsFileName).c_str(), 0644);
  ::chmod(s.root.path().c_str(), 0755);
#endif
  s.start();
  ASSERT_TRUE(s.hub->port());
  Phone musician = phone(s);
  musician.ws->send(pin_hello(musician, "4821").dump());
  EXPECT_EQ(next_json(*musician.ws)["type"], "state");
  Phone remote = phone(s);
  remote.ws->send(control_hello(remote, device, bytes_of(token_key)).dump());
  EXPECT_EQ(next_json(*remote.ws)["type"], "state");
  EXPECT_EQ(s.hub->status()["remotes"][0]["name"], "Bajo");

  // Written again at once, the keys sealed.
  const std::string text = s.settings_text();
  EXPECT_EQ(text.find(pin_key), std::string::npos) << text;
  EXPECT_EQ(text.find(token_key), std::string::npos) << text;
#ifndef _WIN32
  EXPECT_EQ(mode_of(s.root / ns::kSettingsFileName), 0600u);
  EXPECT_EQ(mode_of(s.root.path()), 0700u);
#endif
}

TEST(NetworkShare, ASettingsFileThatIsNoRegularFileNeitherHangsNorPassesForSaved) {
  enum class Odd { kFolder, kPipe, kLink };
  const struct {
    const char* what;
    Odd odd;
    bool saves;
  } cases[] = {
      {"a folder", Odd::kFolder, false},
#ifndef _WIN32
      {"a pipe", Odd::kPipe, true},
      {"a link", Odd::kLink, true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shared s;
    s.hub.reset();
    const auto file = s.root / ns::kSettingsFileName;
    const auto elsewhere = s.root / "elsewhere.json";
    const std::string elsewhere_text = R"({"enabled":true,"pin":null,"remotes":[]})";
    switch (c.odd) {
      case Odd::kFolder: std::filesystem::create_directory(file); break;
      case Odd::kPipe:
#ifndef _WIN32
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
#endif
        break;
      case Odd::kLink:
        std::ofstream(elsewhere) << elsewhere_text;
        std::filesystem::create_symlink(elsewhere, file);
        break;
    }
    // The program starts (with the defaults), whatever waits there.
    auto started = std::async(std::launch::async, [&s] { s.start(); });
    if (started.wait_for(10s) != std::future_status::ready) {
#ifndef _WIN32
      const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);  // lets the reader go
      if (writer >= 0) ::close(writer);
#endif
      started.wait();
      ADD_FAILURE() << "the start waited on the settings file";
    }
    EXPECT_EQ(s.hub->status()["enabled"], false) << "nothing read through a link";

    const auto on = s.hub->answer("network_share_set_enabled", {{"enabled", true}});
    EXPECT_TRUE(s.hub->port()) << "sharing works in this run";
    EXPECT_EQ(on.ok(), c.saves) << on.error();
    const auto pin = s.hub->answer("network_share_set_pin", {{"pin", "4821"}});
    EXPECT_EQ(pin.ok(), c.saves) << pin.error();
    if (!c.saves) {
      EXPECT_EQ(on.error().rfind("No se pudieron guardar los ajustes de la red", 0), 0u) << on.error();
      EXPECT_EQ(s.hub->status()["pin"], true) << "the PIN holds for this run";
    } else {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
      EXPECT_EQ(json::parse(s.settings_text())["enabled"], true);
    }
    if (c.odd == Odd::kLink) {
      std::ifstream in(elsewhere);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), elsewhere_text) << "the link's target untouched";
    }
  }
}

TEST(NetworkShare, OperatorCommandsThroughTheBridgeInterface) {
  Shared s;
  shell::NetworkShareControl& control = *s.hub;
  const struct {
    std::string command;
    json args;
    bool ok;
  } cases[] = {
      {"network_share_status", json::object(), true},
      {"network_share_set_enabled", json::object(), false},
      {"network_share_set_enabled", {{"enabled", "yes"}}, false},
      {"network_share_set_enabled", {{"enabled", true}}, true},
      {"network_share_publish", {{"state", nullptr}, {"mode", nullptr}}, true},
      {"network_share_publish", {{"state", 3}}, false},
      {"network_share_new_pairing_key", json::object(), true},
      {"network_share_answer_pairing", {{"device", "00"}}, false},
      {"network_share_answer_pairing", {{"device", "00"}, {"accept", true}}, true},
      {"network_share_revoke", {{"device", "00"}}, true},
      {"network_share_set_pin", {{"pin", "98765"}}, true},
      {"network_share_set_pin", {{"pin", "98a65"}}, false},
      {"network_share_format_disk", json::object(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    const auto answer = control.answer(c.command, c.args);
    EXPECT_EQ(answer.ok(), c.ok) << answer.error();
    if (!c.ok) {
      EXPECT_FALSE(answer.error().empty());
    }
  }
  EXPECT_EQ(control.answer("network_share_set_pin", {{"pin", "98765"}}).value()["pin"], true);
  EXPECT_FALSE(s.events->named(ns::kStatusEvent).empty());
}
