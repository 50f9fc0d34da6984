#pragma once
// One recording of the library: which file a (kind, file name) request stands for, opened
// safely, and the command read_hymn_audio that hands its bytes over. The track server
// streams the same files through open_hymn_track, so both follow one set of rules.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_pack/context.h"
#include "audio_pack/library_files.h"
#include "base/outcome.h"

namespace cantorio::audio_pack {

// The folder of the kind the page names, in any letter case; anything else is the first
// kind (cantado).
std::string_view kind_for_hymn_type(std::string_view hymn_type);

// The last component of a requested file name ("/" and "\" both separate; leading folders,
// ".." steps and drive prefixes dropped), or nothing when there is none.
std::optional<std::string> final_component(std::string_view filename);

// The number prefix used when the exact file is missing: leading ASCII digits as an
// unsigned 32-bit number, zero-padded to three digits. Nothing without digits or on overflow.
std::optional<std::string> number_prefix(std::string_view file_name);

// A track found for a request, open for reading.
struct TrackFile {
  platform::FileHandle file;
  std::uint64_t size = 0;
  std::string_view kind;       // the kind folder it lies in
  std::string file_name;       // its name inside that folder
  std::filesystem::path path;  // library/kind/file_name, for messages
};

// Finds and opens the track a request names, in the library the status reports:
// kind mapping, final component, the exact name or else the number fallback. Only what
// library_files.h calls a track file, in a kind folder it accepts, qualifies (a link, as
// the file or as the kind folder, is never followed), and a file larger than
// kMaxTrackBytes is refused.
// Errors are the Spanish messages of read_hymn_audio.
Outcome<TrackFile> open_hymn_track(const AppContext& app, std::string_view hymn_type, std::string_view filename);

// Runs on a worker thread; the file read runs on the blocking pool.
Outcome<std::vector<std::uint8_t>> read_hymn_audio(const AppContext& app, const std::string& hymn_type,
                                                   const std::string& filename);

}  // namespace cantorio::audio_pack
