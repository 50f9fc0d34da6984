// The phones' protocol transcript (protocol-transcript.json, which the phone pages and their
// test stand-in read too) played against a real hub over real sockets on 127.0.0.1: every
// message a phone sends, every answer and close code the hub must give, case by case on a
// hub of its own.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "network_share/hub.h"
#include "network_share/settings.h"
#include "temp_dir.h"
#include "ws_client.h"

using namespace testing_support;
namespace ns = cantorio::network_share;
namespace shell = cantorio::shell;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Parsing runs with exceptions off, so a file that is missing or is not JSON gives a discarded
// value, which the test's is_object() check reports.
json transcript() {
  std::ifstream in(CANTORIO_PROTOCOL_TRANSCRIPT);
  return json::parse(in, nullptr, false);
}

// Binary mode keeps the bytes free of line-ending translation.
std::vector<std::uint8_t> read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Secrets travel as hex text, but the keys made from them are the decoded bytes. Text that does
// not decode gives an empty string.
std::string bytes_of(const std::string& hex) { return cantorio::from_hex(hex).value_or(""); }
// The size is passed along because a digest may hold zero bytes, which would otherwise end the
// string early.
std::string digest_bytes(const cantorio::Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }
std::string hmac_hex(const std::string& key, const std::string& message) {
  return cantorio::to_hex(cantorio::hmac_sha256(key, message));
}

// Exactly 32 lowercase hex digits; uppercase does not pass.
bool is_hex32(const json& v) {
  return v.is_string() && v.get_ref<const std::string&>().size() == 32 &&
         v.get_ref<const std::string&>().find_first_not_of("0123456789abcdef") == std::string::npos;
}

// No message gives a null value and bad JSON a discarded one. Neither is an object, so callers can
// tell both from a real answer with is_object().
json next_json(WsClient& c) {
  const auto text = c.next();
  return text ? json::parse(*text, nullptr, false) : json();
}

// One case's hub, its clocks standing still and its slow-downs run at once.
struct Stage {
  // Members are destroyed in reverse order, so the hub goes before the folder, the pack and the
  // clock value it was set up with. Keep the hub declared after the first two.
  cantorio::test::TempDir root;
  std::vector<std::uint8_t> pack = read_bytes(CANTORIO_SHARE_SITE_BLOB);
  std::unique_ptr<ns::Hub> hub;
  std::int64_t now = 1'700'000'000'000;

  explicit Stage(bool quiet) {
    ns::HubSetup setup;
    setup.site = shell::AssetTable::parse(pack);
    setup.settings_file = root / ns::kSettingsFileName;
    setup.addresses = [] {
      return std::vector<cantorio::NetworkAddress>{{"127.0.0.3", "wlan0", cantorio::NetworkAddress::Kind::wifi, true}};
    };
    setup.local_addresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
    // The hub's clock reads the field through this pointer, so a Stage must stay where it was
    // built while its hub lives.
    setup.now_ms = [this] { return now; };
    const auto fixed = std::chrono::steady_clock::now();
    setup.monotonic = [fixed] { return fixed; };
    // The wait is ignored and the continuation runs inside the call, so a case with wrong proofs
    // does not have to sleep.
    setup.slow_down = [](std::chrono::milliseconds, const std::function<void()>& then) { then(); };
    // The quiet socket's case waits for this; the others never come near it.
    if (quiet) setup.hello_timeout = 200ms;
    setup.preferred_port = 0;
    hub = std::make_unique<ns::Hub>(std::move(setup));
    hub->set_enabled(true);
  }

  // Gives nullptr when the socket does not open, so callers check before use. The port is asked of
  // the hub because the setup fixes none, and the Origin header is built with that same port.
  std::unique_ptr<WsClient> connect() {
    auto c = std::make_unique<WsClient>();
    const int port = hub->port().value_or(0);
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    return c->open(port, "/__cantorio__/red", origin) ? std::move(c) : nullptr;
  }
};

// What the case's phone knows: the secrets it was given and what this socket's welcome said.
struct Phone {
  std::string device, pin, pairing_key, token, nonce, salt;

  // The key is the SHA-256 of the token's decoded bytes, not the token itself.
  std::string token_key() const { return digest_bytes(cantorio::sha256(bytes_of(token))); }

  // The message with its placeholders filled in.
  json fill(json m) const {
    // Works on a copy, so the transcript's step stays as written. Only strings at the top level of
    // the message are replaced, not nested ones.
    if (!m.is_object()) return m;
    for (auto& [key, value] : m.items()) {
      if (!value.is_string()) continue;
      // A copy, because the value is overwritten below while the later comparisons still need the
      // placeholder's text.
      const std::string v = value.get<std::string>();
      if (v == "$device") value = device;
      // The salt is decoded from hex and the PIN appended as plain text before hashing; the nonce
      // is signed as the hex text it arrived in.
      if (v == "$pinProof") value = hmac_hex(digest_bytes(cantorio::sha256(bytes_of(salt) + pin)), nonce);
      if (v == "$pairProof") value = hmac_hex(bytes_of(pairing_key), nonce);
      if (v == "$tokenProof") value = hmac_hex(token_key(), nonce);
    }
    // Signs nonce, sequence number and body joined by newlines, so seq 3 with body B signs
    // "nonce\n3\nB". The message must carry both "seq" and "body", and the body is signed exactly
    // as its string stands.
    if (m.value("mac", "") == "$mac") {
      m["mac"] = hmac_hex(token_key(), nonce + "\n" + std::to_string(m["seq"].get<std::int64_t>()) + "\n" +
                                           m["body"].get<std::string>());
    }
    return m;
  }
};

// Whether `got` is the message `expected` describes, placeholders standing for their kind.
::testing::AssertionResult matches(const json& expected, const json& got, const Phone& phone, std::int64_t now) {
  if (expected.is_string()) {
    const auto& e = expected.get_ref<const std::string&>();
    if (e == "$nonce" || e == "$salt") {
      return is_hex32(got) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << got << " is no 32 hex";
    }
    if (e == "$time") {
      return got == now ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << got << " is not " << now;
    }
    if (e == "$device") return matches(phone.device, got, phone, now);
  }
  if (expected.is_object()) {
    // Equal sizes here plus each expected key found below mean that an extra key in the answer
    // fails too.
    if (!got.is_object() || got.size() != expected.size()) {
      return ::testing::AssertionFailure() << got << " has not the keys of " << expected;
    }
    for (const auto& [key, value] : expected.items()) {
      if (!got.contains(key)) return ::testing::AssertionFailure() << got << " lacks " << key;
      // Each level adds its key on the way out, so a nested mismatch names the innermost key
      // first.
      if (auto r = matches(value, got[key], phone, now); !r) return r << " (at " << key << ")";
    }
    return ::testing::AssertionSuccess();
  }
  // Arrays end up here and are compared whole, so a placeholder inside one is not expanded.
  return expected == got ? ::testing::AssertionSuccess()
                         : ::testing::AssertionFailure() << got << " is not " << expected;
}

// Pairs the case's device on a socket of its own and returns the token it was given.
std::string pair_beforehand(Stage& stage, const std::string& device) {
  const std::string key = stage.hub->new_pairing_key()["key"].get<std::string>();
  auto ws = stage.connect();
  if (!ws) return {};
  const std::string nonce = next_json(*ws).value("nonce", "");
  ws->send(
      json{{"type", "pair"}, {"device", device}, {"name", "Antes"}, {"proof", hmac_hex(bytes_of(key), nonce)}}.dump());
  // The operator's answer is given only after the hub has reported the pairing as pending.
  if (next_json(*ws).value("type", "") != "pairing") return {};
  stage.hub->answer_pairing(device, true);
  // The token is not read from a message: it is computed from the pairing key, the device and this
  // socket's nonce. The case then uses it on another socket.
  return cantorio::to_hex(cantorio::hmac_sha256(bytes_of(key), "cantorio-remote:" + device + ":" + nonce));
}

void play(const json& c, const json& example) {
  const json& given = c["given"];
  Stage stage(given.value("quiet", false));
  // Starts with the example's token, which a pairing replaces below. Nonce and salt stay empty
  // until a welcome fills them.
  Phone phone{example["device"], example["pin"], "", example["token"], "", ""};
  if (given.value("pin", false)) {
    ASSERT_TRUE(stage.hub->set_pin(phone.pin).ok());
  }
  if (given.value("paired", false)) {
    phone.token = pair_beforehand(stage, phone.device);
    ASSERT_FALSE(phone.token.empty());
  }
  // Made after pair_beforehand, which asks the hub for a key of its own, and before the case's
  // socket opens.
  if (given.value("pairingKey", false)) phone.pairing_key = stage.hub->new_pairing_key()["key"].get<std::string>();
  auto ws = stage.connect();
  ASSERT_TRUE(ws);
  bool closed = false;
  int index = 0;
  for (const json& step : c["steps"]) {
    SCOPED_TRACE("step " + std::to_string(index++) + ": " + step.dump());
    if (step.contains("program")) {
      const json got = next_json(*ws);
      ASSERT_TRUE(matches(step["program"], got, phone, stage.now));
      // Later proofs are computed over these values, so they are kept as soon as the welcome has
      // matched.
      if (got.is_object() && got.value("type", "") == "welcome") {
        phone.nonce = got.value("nonce", "");
        phone.salt = got.value("salt", "");
      }
    } else if (step.contains("phone") || step.contains("hostile")) {
      // Both kinds of step are sent alike. A string goes out untouched, which lets a case send
      // text that is not JSON; an object gets its placeholders filled first.
      const json& m = step.contains("phone") ? step["phone"] : step["hostile"];
      ASSERT_TRUE(ws->send(m.is_string() ? m.get<std::string>() : phone.fill(m).dump()));
    } else if (step.contains("operator")) {
      const std::string what = step["operator"];
      if (what == "publish") {
        ASSERT_TRUE(stage.hub->publish(step["state"], step["mode"]).ok());
      } else if (what == "accept" || what == "refuse") {
        stage.hub->answer_pairing(phone.device, what == "accept");
        // From here on the token proofs and macs use the new token. It needs the case's pairing
        // key and the nonce of the last welcome.
        if (what == "accept") {
          phone.token = cantorio::to_hex(cantorio::hmac_sha256(bytes_of(phone.pairing_key),
                                                               "cantorio-remote:" + phone.device + ":" + phone.nonce));
        }
      } else if (what == "revoke") {
        stage.hub->revoke(phone.device);
      } else {
        // An unknown step fails the case instead of being skipped, so a typing error in the
        // transcript cannot pass unnoticed.
        FAIL() << "no such operator step";
      }
    } else if (step.contains("closed")) {
      EXPECT_EQ(ws->close_code(), step["closed"].get<int>());
      closed = true;
    } else {
      FAIL() << "no such step";
    }
  }
  // A socket the case saw closed cannot answer a ping, so this check is for open ones only.
  if (!closed) {
    // Nothing more came: the next answer is the one to a ping sent now.
    ws->send(R"({"type":"ping","id":999})");
    const json pong = next_json(*ws);
    EXPECT_TRUE(pong.is_object() && pong.value("id", -1) == 999) << pong;
  }
}

TEST(NetworkShareProtocol, EveryCaseOfTheTranscriptPlaysAgainstTheHub) {
  const json t = transcript();
  ASSERT_TRUE(t.is_object()) << "the transcript is no JSON object";
  // Without this an empty list would run no case and still pass.
  ASSERT_FALSE(t["cases"].empty());
  for (const json& c : t["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    // A failed ASSERT inside play() leaves only that call, so the remaining cases still run, each
    // on a new Stage.
    play(c, t["example"]);
  }
}

}  // namespace
