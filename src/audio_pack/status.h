#pragma once
// Where the offline library lives, how its tracks are counted, and the status record.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "audio_pack/context.h"
#include "audio_pack/result.h"

namespace cantorio::audio_pack {

// Each kind folder must hold at least this many tracks for the library to be ready.
inline constexpr std::uint64_t kReadyTracksPerKind = 600;

inline constexpr std::string_view kDownloadedPackName = "cantorio-audios.zip";

struct AudioStatus {
  bool ready = false;
  std::uint64_t cantadoCount = 0;
  std::uint64_t instrumentalCount = 0;
  std::uint64_t acapellaCount = 0;
  std::uint64_t totalCount = 0;
  std::uint64_t installedBytes = 0;
  std::string targetDir;
  std::optional<std::string> foundDownloadZip;

  // Keys in this exact order: ready, cantadoCount, instrumentalCount, acapellaCount,
  // totalCount, installedBytes, targetDir, foundDownloadZip (null when absent).
  nlohmann::ordered_json to_json() const;
};

struct TrackCount {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};

// True for a directory entry name whose extension is "mp3" in any letter case
// (a leading dot does not start an extension).
bool has_mp3_extension(std::string_view file_name);

// Tracks directly inside one kind folder; an unreadable folder counts as empty.
TrackCount count_tracks(const std::filesystem::path& kind_folder);

// Status of one library folder, with foundDownloadZip null. Never fails.
AudioStatus scan_library(const std::filesystem::path& library);

// The application data directory joined with "cantorio". Creates nothing.
Result<std::filesystem::path> primary_library_dir(const AppContext& app);

// The application data directory itself, with the same error text as primary_library_dir.
Result<std::filesystem::path> app_data_dir(const AppContext& app);

// The status of the usable library among the candidate folders. Reads only.
Result<AudioStatus> compute_audio_status(const AppContext& app);

}  // namespace cantorio::audio_pack
