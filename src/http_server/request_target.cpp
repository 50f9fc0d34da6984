/*
 * Turns a request target into decoded path segments, and text back into one escaped segment.
 * Splitting works on the raw slashes before any escape is decoded, and one bad segment rejects the
 * whole target.
 */
#include "http_server/request_target.h"

namespace cantorio::http_server {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decode_segment(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out.push_back(raw[i]);
      continue;
    }
    // The percent sign and two digits must still fit, so a segment ending in "%4" is refused
    // before reading past its end.
    if (raw.size() - i < 3) return std::nullopt;
    const int high = hex_value(raw[i + 1]);
    const int low = hex_value(raw[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '/' || c == '\0') return std::nullopt;
    out.push_back(c);
    // Steps over both digits, so decoded text is not scanned again: "%2541" gives "%41".
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> path_segments(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  // Without a question mark, find returns npos and the whole target is kept.
  target = target.substr(0, target.find('?'));
  target.remove_prefix(1);
  std::vector<std::string> segments;
  for (;;) {
    const auto slash = target.find('/');
    auto segment = decode_segment(target.substr(0, slash));
    if (!segment) return std::nullopt;
    // Empty segments are kept: "/" gives one empty segment, and "/a/" gives "a" and an empty one.
    segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return segments;
}

std::string escape_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char byte : text) {
    // Unsigned, so that the shift below yields an index from 0 to 15 even for bytes of 0x80 and
    // above: C3 becomes "%C3".
    const auto c = static_cast<unsigned char>(byte);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(byte);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace cantorio::http_server
