#pragma once
// JSON read from outside the program (a page's bridge call, a phone's message, a file),
// parsed only when its nesting is shallow: nlohmann's parser does not recurse, but copying,
// comparing and writing a value do, and a value nested some hundred thousand deep (well
// under any size bound) would overflow the stack there.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cantorio {

// Deeper than any message or file of the program; far from what the stack holds.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Whether no array or object in `text` lies more than `max_depth` levels deep (the
// outermost value is level 1). Brackets inside strings do not count; text that is no JSON
// may pass, and is then refused by the parser.
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The parsed value, or a discarded one (`is_discarded()`) when `text` is no JSON or is
// nested deeper than `max_depth`: the same answer as `Json::parse(text, nullptr, false)`
// for what the program would refuse anyway.
template <class Json = nlohmann::ordered_json>
Json parse_bounded_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth) {
  if (!json_depth_within(text, max_depth)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, false);
}

}  // namespace cantorio
