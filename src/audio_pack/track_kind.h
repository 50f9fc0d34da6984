#pragma once
// The track kinds (the renditions of a hymn): one table, in the order in which folders
// are created, counted and reported. A further kind is one more row here.

#include <array>
#include <string_view>

#include "base/text.h"

namespace cantorio::audio_pack {

struct TrackKind {
  std::string_view name;        // as the page names it
  std::string_view folder;      // the library's folder of its tracks, also in a pack
  std::string_view status_key;  // its count in the status record
};

inline constexpr std::array<TrackKind, 3> kTrackKinds{{
    {"cantado", "cantado", "cantadoCount"},
    {"instrumental", "instrumental", "instrumentalCount"},
    {"acapella", "acapella", "acapellaCount"},
}};

// Name of the library folder inside each candidate base directory.
inline constexpr std::string_view kLibraryFolderName = "cantorio";

// The one rule for a track's file name: its extension is "mp3" in any letter case (a
// leading dot does not start an extension).
inline bool is_track_file_name(std::string_view name) { return name.size() > 4 && ends_with_ascii_ci(name, ".mp3"); }

}  // namespace cantorio::audio_pack
