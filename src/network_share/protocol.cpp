// The phones' messages built and checked, without sockets.
#include "network_share/protocol.h"

#include <array>

#include "base/bounded_json.h"
#include "shell/bridge.h"

namespace cantorio::network_share::protocol {
namespace {

using ojson = nlohmann::ordered_json;

}  // namespace

std::string refused_text(std::string_view reason, std::string_view message) {
  return shell::dump_json({{"type", "refused"}, {"reason", reason}, {"message", message}});
}

std::string error_text(std::string_view message) { return shell::dump_json({{"type", "error"}, {"message", message}}); }

std::string state_text(const ojson& state, const ojson& mode) {
  return shell::dump_json({{"type", "state"}, {"state", state}, {"mode", mode}});
}

bool is_mode(const ojson& value) {
  return value.is_string() && (value == "cantado" || value == "instrumental" || value == "acapella");
}

// Builds a new object from the nine known fields instead of passing the given one on, so unknown
// keys are dropped and one bad field refuses the whole state. A missing "hymn" or "lyrics" is
// refused, while an explicit null is kept and means there is none.
std::optional<ojson> checked_state(const ojson& s) {
  if (!s.is_object()) return std::nullopt;
  auto number = [&](const char* key, bool non_negative) -> std::optional<double> {
    const auto it = s.find(key);
    if (it == s.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    // `v == v` fails for NaN, and the two bounds shut out the infinities. The double serves only
    // for this check; the output copies the original JSON value.
    if (!(v == v) || v > 1e300 || v < -1e300 || (non_negative && v < 0)) return std::nullopt;
    return v;
  };
  auto boolean = [&](const char* key) -> std::optional<bool> {
    const auto it = s.find(key);
    if (it == s.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  ojson out = ojson::object();
  const auto hymn = s.find("hymn");
  if (hymn == s.end()) return std::nullopt;
  if (hymn->is_null()) {
    out["hymn"] = nullptr;
  } else if (hymn->is_number_integer() && hymn->get<std::int64_t>() > 0) {
    out["hymn"] = hymn->get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  const auto lyrics = s.find("lyrics");
  if (lyrics == s.end()) return std::nullopt;
  if (lyrics->is_null()) {
    out["lyrics"] = nullptr;
  } else if (lyrics->is_string() && !lyrics->get_ref<const std::string&>().empty() &&
             lyrics->get_ref<const std::string&>().size() <= kMaxLyricsName) {
    out["lyrics"] = lyrics->get<std::string>();
  } else {
    return std::nullopt;
  }
  const auto position = number("position", true), at = number("at", false), duration = number("duration", true);
  const auto playing = boolean("playing"), black = boolean("black"), show_lyrics = boolean("showLyrics");
  if (!position || !at || !duration || !playing || !black || !show_lyrics) return std::nullopt;
  const auto color = s.find("colorMode");
  // Comparing a JSON value of another type with a text is simply false, so a colorMode that is a
  // number is refused here and the get below always finds a string.
  if (color == s.end() || !(*color == "light" || *color == "dark")) return std::nullopt;
  // The numbers as the page wrote them (a time in ms stays an integer).
  out["position"] = *s.find("position");
  out["at"] = *s.find("at");
  out["playing"] = *playing;
  out["duration"] = *s.find("duration");
  out["black"] = *black;
  out["showLyrics"] = *show_lyrics;
  out["colorMode"] = color->get<std::string>();
  return out;
}

// Has the same nine fields that checked_state demands and would pass it, so the phones can draw it
// like a published state. A field added to one has to be added to the other.
ojson neutral_state() {
  return {{"hymn", nullptr}, {"lyrics", nullptr},  {"position", 0},      {"at", 0}, {"playing", false}, {"duration", 0},
          {"black", false},  {"showLyrics", true}, {"colorMode", "dark"}};
}

// The action is rebuilt from its checked parts, and the exact key count makes extra keys an error:
// {"action":"play"} is taken, but {"action":"play","number":3} is not. An action name that matches
// no branch, or a branch whose argument is wrong, falls through to none.
std::optional<ojson> checked_action(std::string_view body) {
  const ojson action = parse_bounded_json<ojson>(body);
  if (!action.is_object()) return std::nullopt;
  const auto name = action.find("action");
  if (name == action.end() || !name->is_string()) return std::nullopt;
  const std::string& a = name->get_ref<const std::string&>();
  static constexpr std::array kPlain{"toggle", "play", "pause", "previous", "next", "black"};
  for (const char* plain : kPlain) {
    if (a == plain && action.size() == 1) return ojson{{"action", a}};
  }
  if (a == "hymn" && action.size() == 2) {
    const auto number = action.find("number");
    // Accepts 1 to 613 as JSON integers: 613 passes, while 614, 0, "12" and 12.0 are refused.
    if (number != action.end() && number->is_number_integer() && number->get<std::int64_t>() >= 1 &&
        number->get<std::int64_t>() <= kHighestHymn) {
      return ojson{{"action", "hymn"}, {"number", number->get<std::int64_t>()}};
    }
  }
  if (a == "mode" && action.size() == 2) {
    const auto mode = action.find("mode");
    if (mode != action.end() && is_mode(*mode)) return ojson{{"action", "mode"}, {"mode", mode->get<std::string>()}};
  }
  return std::nullopt;
}

// Cuts only between code points, so the result never ends in half a character that the source had
// whole. A text with fewer than `count` comes back complete, and a count of zero gives an empty
// text.
std::string first_code_points(const std::string& text, std::size_t count) {
  std::size_t end = 0, seen = 0;
  while (end < text.size() && seen < count) {
    // Steps over one lead byte, then over its continuation bytes (binary 10xxxxxx). For "ñu" with
    // a count of 1, the bytes C3 B1 are passed together and `end` stops at 2.
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++seen;
  }
  return text.substr(0, end);
}

}  // namespace cantorio::network_share::protocol
