#pragma once
// Which entries of an audio pack are tracks, and where each one is installed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_names.h"

namespace cantorio::audio_pack {

// The largest file accepted as one recording, installed or read: an hour of 320 kbps
// stereo is about 144 MB, so anything larger is not a hymn's recording.
inline constexpr std::uint64_t kMaxTrackBytes = 200ull * 1024 * 1024;

struct PackTrack {
  std::string_view kind;  // lower-case kind folder name
  std::string file_name;  // as the entry spells it
};

// The track an entry name stands for, or nothing when the entry is skipped: folder
// entries, unsafe names (root, drive prefix, ".."), a kind folder that is not directly
// above the file, hidden files and anything that is not ".mp3".
std::optional<PackTrack> pack_track(std::string_view entry_name);

// library/kind/file_name
std::filesystem::path track_destination(const std::filesystem::path& library, const PackTrack& t);

// The file a track is written to before it is moved: directly in the library folder,
// named after its destination ("cantado_001.mp3.5.tmp" for entry 5, cantado/001.mp3) when
// that name fits the folder's file system, else the short ".install-5.tmp" (a track whose
// own name is near the limit must still install).
std::filesystem::path track_temporary(const std::filesystem::path& library, const PackTrack& t,
                                      std::uint64_t entry_index, const FileNameLimit& limit);

// Whether a file directly in the library folder is an installation's temporary file, in
// either form.
bool is_install_temporary(std::string_view file_name);

}  // namespace cantorio::audio_pack
