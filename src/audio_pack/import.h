#pragma once
// The command import_audio_zip: installs a pack that already lies on disk.

#include <string>
#include <string_view>

#include "audio_pack/context.h"
#include "audio_pack/status.h"
#include "base/outcome.h"

namespace cantorio::audio_pack {

inline constexpr std::string_view kZipMissingMessage = "El archivo ZIP seleccionado no existe.";
inline constexpr std::string_view kExtractionTaskFailed = "Fallo tarea de extraccion: ";

// Runs on a worker thread; extraction runs on the blocking pool and is awaited.
Outcome<AudioStatus> import_audio_zip(const AppContext& app, const std::string& zip_path);

// Runs extract_pack on the blocking pool and waits for it. A task that fails to complete
// yields "Fallo tarea de extraccion: " and the failure's description; `task_failed` tells
// that case apart from an installation error.
Outcome<Done> extract_pack_blocking(const AppContext& app, const std::filesystem::path& zip_file,
                                    const std::filesystem::path& library, bool& task_failed);

// The library's status once a pack is in, announced as the progress stage "done" with
// `message` (an import and a download end alike).
Outcome<AudioStatus> announce_installed(const AppContext& app, std::string_view message);

}  // namespace cantorio::audio_pack
