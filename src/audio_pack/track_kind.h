#pragma once
// The three track kinds, in the order in which folders are created and counted.

#include <array>
#include <string_view>

namespace cantorio::audio_pack {

inline constexpr std::array<std::string_view, 3> kTrackKinds = {"cantado", "instrumental", "acapella"};

// Name of the library folder inside each candidate base directory.
inline constexpr std::string_view kLibraryFolderName = "cantorio";

}  // namespace cantorio::audio_pack
