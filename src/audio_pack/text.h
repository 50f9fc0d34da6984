#pragma once
// Text helpers of the library: lossy path-to-text conversion, the megabyte figure of
// download messages and error texts. The UTF-8 and letter-case rules are base/text.h.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/text.h"

namespace cantorio::audio_pack {

// A path as text for records and messages (lossy).
std::string path_text(const std::filesystem::path& p);

// bytes / 1048576 with no decimals, a value exactly halfway going to the even neighbour.
std::string megabytes(std::uint64_t bytes);

// The operating system's text for an errno value.
std::string errno_text(int err);

}  // namespace cantorio::audio_pack
