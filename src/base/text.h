#pragma once
// Text rules every layer shares: strict and lossy UTF-8, and ASCII-only letter case
// (names, extensions and header fields are compared without the locale).

#include <string>
#include <string_view>

namespace cantorio {

// Bytes as UTF-8 text; every maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix);
bool ends_with_ascii_ci(std::string_view s, std::string_view suffix);

}  // namespace cantorio
