// JSON read from outside, refused when nested too deep to copy or write safely.

#include <gtest/gtest.h>

#include <string>

#include "base/bounded_json.h"

TEST(BoundedJson, DepthCountsBracketsOutsideStrings) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const struct {
    std::string text;
    std::size_t max_depth;
    bool within;
  } cases[] = {
      {"{}", 1, true},
      {R"({"a":[1]})", 1, false},
      {R"({"a":[1]})", 2, true},
      {nested(64), 64, true},
      {nested(65), 64, false},
      {R"(["[[[[", "\"[[[["])", 1, true},  // brackets in strings, an escaped quote
      {R"(["\\", [[]]])", 2, false},       // an escaped backslash ends no string
      {"42", 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cantorio::json_depth_within(c.text, c.max_depth), c.within) << c.text;
  }
  EXPECT_TRUE(cantorio::parse_bounded_json(nested(300000)).is_discarded());
  EXPECT_TRUE(cantorio::parse_bounded_json("{oops").is_discarded());
  EXPECT_EQ(cantorio::parse_bounded_json<nlohmann::ordered_json>(R"({"b":1,"a":[2]})").dump(), R"({"b":1,"a":[2]})");
}
