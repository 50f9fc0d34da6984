// The phones' messages checked without sockets: the projection state the operator's page
// publishes and the actions a remote sends, each malformed shape refused.

#include <gtest/gtest.h>

#include <string>

#include "network_share/protocol.h"

namespace {

namespace protocol = cantorio::network_share::protocol;
using json = nlohmann::json;

// The valid state the tests here start from. Each refusal below changes or drops one key of a
// fresh copy, so the refusal can only come from that key.
json good_state() {
  return json::parse(R"({"hymn":25,"lyrics":"es","position":1500,"at":1700000000000,"playing":true,
    "duration":180000.5,"black":false,"showLyrics":true,"colorMode":"light"})");
}

TEST(Protocol, APublishedStateKeepsItsFieldsAndNumbersAsWritten) {
  const auto checked = protocol::checked_state(good_state());
  ASSERT_TRUE(checked.has_value());
  // The comparison is on text, so 1500 must not turn into 1500.0. nlohmann::json sorts its keys,
  // so the input has already lost the order written above; the order expected here has to come
  // from checked_state.
  EXPECT_EQ(checked->dump(),
            R"({"hymn":25,"lyrics":"es","position":1500,"at":1700000000000,"playing":true,"duration":180000.5,)"
            R"("black":false,"showLyrics":true,"colorMode":"light"})");
  // Null is accepted for these two keys, while the table below refuses it for "black".
  json between = good_state();
  between["hymn"] = nullptr;
  between["lyrics"] = nullptr;
  EXPECT_TRUE(protocol::checked_state(between).has_value());
}

TEST(Protocol, AMalformedStateIsRefused) {
  // Each row breaks one field by type or by range. The 33 letters are a string that is too long,
  // and 1e301 is a finite number that is still refused.
  const struct {
    const char* key;
    json value;
  } cases[] = {
      {"hymn", 0},
      {"hymn", "25"},
      {"hymn", 2.5},
      {"lyrics", ""},
      {"lyrics", std::string(33, 'a')},
      {"position", -1},
      {"duration", -0.5},
      {"position", "1"},
      {"at", 1e301},
      {"playing", 1},
      {"black", nullptr},
      {"showLyrics", "yes"},
      {"colorMode", "blue"},
  };
  for (const auto& c : cases) {
    json s = good_state();
    s[c.key] = c.value;
    EXPECT_FALSE(protocol::checked_state(s).has_value()) << c.key << " = " << c.value.dump();
  }
  // A missing key is not read as null: even "hymn" and "lyrics" have to be present.
  for (const char* key :
       {"hymn", "lyrics", "position", "at", "playing", "duration", "black", "showLyrics", "colorMode"}) {
    json s = good_state();
    s.erase(key);
    EXPECT_FALSE(protocol::checked_state(s).has_value()) << "without " << key;
  }
  EXPECT_FALSE(protocol::checked_state(json::array()).has_value());
}

TEST(Protocol, ARemotesActionIsOneOfItsShapesOnly) {
  // The rows pin the upper edge of the hymn number, 613 accepted and 614 refused, and show that
  // one extra key spoils an otherwise good action.
  const struct {
    const char* body;
    const char* checked;  // nullptr: refused
  } cases[] = {
      {R"({"action":"next"})", R"({"action":"next"})"},
      {R"({"action":"hymn","number":613})", R"({"action":"hymn","number":613})"},
      {R"({"action":"mode","mode":"acapella"})", R"({"action":"mode","mode":"acapella"})"},
      {R"({"action":"next","device":"x"})", nullptr},
      {R"({"action":"hymn","number":614})", nullptr},
      {R"({"action":"hymn","number":0})", nullptr},
      {R"({"action":"hymn","number":"1"})", nullptr},
      {R"({"action":"mode","mode":"karaoke"})", nullptr},
      {R"({"action":"eject"})", nullptr},
      {R"({"action":["next"]})", nullptr},
      {"not json", nullptr},
  };
  for (const auto& c : cases) {
    const auto action = protocol::checked_action(c.body);
    if (c.checked == nullptr) {
      EXPECT_FALSE(action.has_value()) << c.body;
    } else {
      // ASSERT leaves the test here, so an empty result is not dereferenced on the next line.
      ASSERT_TRUE(action.has_value()) << c.body;
      EXPECT_EQ(action->dump(), c.checked);
    }
  }
  // Nested past the program's JSON depth: refused, not a stack overflow.
  EXPECT_FALSE(protocol::checked_action(std::string(100000, '[') + std::string(100000, ']')).has_value());
}

// The count is in code points, not bytes. "Ñ" takes two bytes in UTF-8, so two code points of
// "Ñandú" are three bytes, and a cut after two bytes would lose the "a". A count past the end
// gives the whole name.
TEST(Protocol, ARemotesNameIsCutBetweenCodePoints) {
  EXPECT_EQ(protocol::first_code_points("Ñandú", 2), "Ña");
  EXPECT_EQ(protocol::first_code_points("ab", 5), "ab");
  EXPECT_EQ(protocol::first_code_points("€€€", 1), "€");
}

}  // namespace
