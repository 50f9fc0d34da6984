#pragma once
// The network part of a download: one GET of the pack into the ".part" file, redirects
// followed one hop at a time under the address rule, progress while the body arrives, and
// the stall rule.

#include <filesystem>
#include <string>

#include "audio_pack/context.h"
#include "audio_pack/download.h"
#include "base/outcome.h"

namespace cantorio::audio_pack {

// Writes the body of the final 2xx answer for `url` into `part` and closes it. Fails with
// the download's message of the step that failed; the ".part" file is removed when the
// transfer breaks, stalls or cannot be written, and left when only its final close fails.
Outcome<Done> fetch_pack(const AppContext& app, const std::string& url, const std::filesystem::path& part,
                         const DownloadOptions& options);

// The message of a transfer given up by the stall rule.
std::string stall_message(std::chrono::seconds window);

}  // namespace cantorio::audio_pack
