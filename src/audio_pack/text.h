#pragma once
// Text helpers shared by the library: lossy path-to-text conversion, ASCII case rules
// and the megabyte figure of download messages.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace cantorio::audio_pack {

// Bytes as UTF-8 text; every maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// A path as text for records and messages (lossy).
std::string path_text(const std::filesystem::path& p);

std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool ends_with_ascii_ci(std::string_view s, std::string_view suffix);

// bytes / 1048576 with no decimals, a value exactly halfway going to the even neighbour.
std::string megabytes(std::uint64_t bytes);

// The operating system's text for an errno value.
std::string errno_text(int err);

}  // namespace cantorio::audio_pack
