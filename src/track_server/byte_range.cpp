/*
 * Turns a Range header into the first and last byte to send, given the size of the body. The
 * header is trimmed, its unit checked, and the rest split at the first dash into two numbers.
 * Whatever does not parse falls back to the whole body, while a well-formed range that holds no
 * byte of the body is unsatisfiable.
 */
#include "track_server/byte_range.h"

#include <limits>

namespace cantorio::track_server {
namespace {

constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decimal digits only; a value beyond 64 bits saturates (it lies past any file anyway).
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps: 18446744073709551615 is still read exactly, and
    // one more gives kHuge. Once there, any further digit leaves it at kHuge.
    v = v > (kHuge - digit) / 10 ? kHuge : v * 10 + digit;
  }
  return v;
}

bool starts_with_bytes_unit(std::string_view s) {
  constexpr std::string_view unit = "bytes=";
  if (s.size() < unit.size()) return false;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != unit[i]) return false;
  }
  return true;
}

}  // namespace

ByteRange byte_range(std::optional<std::string_view> header, std::uint64_t size) {
  const ByteRange whole;
  if (!header) return whole;
  std::string_view value = trim(*header);
  if (!starts_with_bytes_unit(value)) return whole;
  // 6 is the length of "bytes=".
  value = trim(value.substr(6));
  if (value.find(',') != std::string_view::npos) return whole;
  const auto dash = value.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view a = trim(value.substr(0, dash));
  // Any further dash lands in `b` and makes number fail, so "1-2-3" yields the whole body.
  const std::string_view b = trim(value.substr(dash + 1));

  ByteRange out;
  if (a.empty()) {
    // The last n bytes.
    const auto n = number(b);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {ByteRange::Kind::kUnsatisfiable};
    out.kind = ByteRange::Kind::kPart;
    // With a size of 1000, "-200" gives 800 to 999; "-5000" is cut to the size and gives 0 to 999.
    out.first = size - (*n < size ? *n : size);
    out.last = size - 1;
    return out;
  }
  const auto first = number(a);
  if (!first) return whole;
  std::uint64_t last = kHuge;
  if (!b.empty()) {
    const auto l = number(b);
    // A reversed range such as "9-5" is malformed, not unsatisfiable, so it is judged before the
    // size is considered.
    if (!l || *l < *first) return whole;
    last = *l;
  }
  // This also catches every range on an empty body, which keeps `size - 1` below from wrapping
  // around.
  if (*first >= size) return {ByteRange::Kind::kUnsatisfiable};
  out.kind = ByteRange::Kind::kPart;
  out.first = *first;
  out.last = last < size - 1 ? last : size - 1;
  return out;
}

}  // namespace cantorio::track_server
