#pragma once
// Installation of an audio pack: copies the tracks of a ZIP file into a library folder.

#include <filesystem>

#include "audio_pack/context.h"
#include "base/outcome.h"

namespace cantorio::audio_pack {

inline constexpr std::string_view kNoTracksMessage =
    "El archivo ZIP no contiene pistas .mp3 en cantado/, instrumental/ ni acapella/.";

// Blocking: callers run it on the pool for blocking work. Sends "extracting" progress.
// Every track is written to a temporary file in the library folder, synced, and then
// renamed over its final name, so a track under its final name is always complete and a
// track being replaced stays whole until then. A pack with a track larger than a
// recording can be, or larger than the free disk space, is refused before anything is
// written.
Outcome<Done> extract_pack(const std::filesystem::path& zip_file, const std::filesystem::path& library,
                           const AppContext& app);

}  // namespace cantorio::audio_pack
