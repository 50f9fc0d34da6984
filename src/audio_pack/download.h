#pragma once
// The command download_audio_pack: fetches the pack over HTTPS, installs it, and removes
// the downloaded file.

#include <filesystem>
#include <optional>
#include <string>

#include "audio_pack/context.h"
#include "audio_pack/result.h"
#include "audio_pack/status.h"

namespace cantorio::audio_pack {

inline constexpr std::string_view kPartialDownloadName = "cantorio-audios.zip.part";

struct DownloadOptions {
  // Certificates to trust instead of the system's roots (a local test server's own
  // certificate authority). The program never sets it.
  std::optional<std::filesystem::path> ca_file;
};

// Runs on a worker thread; file work runs on the blocking pool. Sends "downloading",
// then "extracting" and finally "done" progress.
Result<AudioStatus> download_audio_pack(const AppContext& app, const std::string& url,
                                        const DownloadOptions& options = {});

// "Descargando audios: N MB / M MB", or without the total when the length is unknown (0).
std::string download_message(std::uint64_t downloaded, std::uint64_t expected);

}  // namespace cantorio::audio_pack
