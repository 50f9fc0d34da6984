#pragma once
// The command read_hymn_audio: the bytes of one installed recording.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_pack/context.h"
#include "audio_pack/result.h"

namespace cantorio::audio_pack {

// "acapella" and "instrumental" in any letter case select those kinds; anything else cantado.
std::string_view kind_for_hymn_type(std::string_view hymn_type);

// The last component of a requested file name ("/" and "\" both separate; leading folders,
// ".." steps and drive prefixes dropped), or nothing when there is none.
std::optional<std::string> final_component(std::string_view filename);

// The number prefix used when the exact file is missing: leading ASCII digits as an
// unsigned 32-bit number, zero-padded to three digits. Nothing without digits or on overflow.
std::optional<std::string> number_prefix(std::string_view file_name);

// Runs on a worker thread; the file read runs on the blocking pool.
Result<std::vector<std::uint8_t>> read_hymn_audio(const AppContext& app, const std::string& hymn_type,
                                                  const std::string& filename);

}  // namespace cantorio::audio_pack
