#pragma once
// Where the offline library lives, how its tracks are counted, and the status record.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "audio_pack/context.h"
#include "audio_pack/track_kind.h"
#include "base/outcome.h"

namespace cantorio::audio_pack {

// Each kind folder must hold at least this many tracks for the library to be ready.
inline constexpr std::uint64_t kReadyTracksPerKind = 600;

inline constexpr std::string_view kDownloadedPackName = "cantorio-audios.zip";

struct AudioStatus {
  bool ready = false;
  std::array<std::uint64_t, kTrackKinds.size()> counts{};  // one per kind, in table order
  std::uint64_t totalCount = 0;
  std::uint64_t installedBytes = 0;
  std::string targetDir;
  std::optional<std::string> foundDownloadZip;

  // The count of the kind with folder `folder` (0 for no kind).
  std::uint64_t count_of(std::string_view folder) const;

  // Keys in this exact order: ready, each kind's status key, totalCount, installedBytes,
  // targetDir, foundDownloadZip (null when absent).
  nlohmann::ordered_json to_json() const;
};

struct TrackCount {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};

// The beginning of the error when the program cannot open a library folder for want of
// descriptors (or memory): it is followed by the folder and the system's reason. Counting
// the library as empty then would offer a download of what is already there.
inline constexpr std::string_view kUnreadableFolderMessage = "No se pudo leer la carpeta de audios ";

// Tracks directly inside one kind folder. A folder that is missing, is a link or may not
// be read counts as empty; only the program's own shortage of descriptors is an error.
Outcome<TrackCount> count_tracks(const std::filesystem::path& kind_folder);

// Status of one library folder, with foundDownloadZip null. Fails only when the program
// has no descriptor left to read it with.
Outcome<AudioStatus> scan_library(const std::filesystem::path& library);

// The application data directory joined with "cantorio". Creates nothing.
Outcome<std::filesystem::path> primary_library_dir(const AppContext& app);

// The application data directory itself, with the same error text as primary_library_dir.
Outcome<std::filesystem::path> app_data_dir(const AppContext& app);

// The status of the usable library among the candidate folders. Reads only.
Outcome<AudioStatus> compute_audio_status(const AppContext& app);

}  // namespace cantorio::audio_pack
