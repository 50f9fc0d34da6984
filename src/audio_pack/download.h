#pragma once
// The command download_audio_pack: fetches the pack over HTTPS, installs it, and removes
// the downloaded file.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "audio_pack/context.h"
#include "audio_pack/status.h"
#include "base/outcome.h"

namespace cantorio::audio_pack {

inline constexpr std::string_view kPartialDownloadName = "cantorio-audios.zip.part";

// A transfer is given up when less than this much arrives within the stall window: a
// server that never answers, stops after the status line or drips a byte at a time would
// otherwise hold the download, and the guard with it, for ever.
inline constexpr std::uint64_t kStallBytes = 1024;
inline constexpr std::chrono::seconds kStallWindow{60};

struct DownloadOptions {
  // Certificates to trust instead of the system's roots (a local test server's own
  // certificate authority). The program never sets it.
  std::optional<std::filesystem::path> ca_file;
  // The program keeps the default; tests shorten it so that a stall shows in seconds.
  std::chrono::seconds stall_window = kStallWindow;
};

// Runs on a worker thread; file work runs on the blocking pool. Sends "downloading",
// then "extracting" and finally "done" progress.
Outcome<AudioStatus> download_audio_pack(const AppContext& app, const std::string& url,
                                         const DownloadOptions& options = {});

// "Descargando audios: N MB / M MB", or without the total when the length is unknown (0).
std::string download_message(std::uint64_t downloaded, std::uint64_t expected);

}  // namespace cantorio::audio_pack
