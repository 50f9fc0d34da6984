#pragma once
// What an interrupted download or installation leaves behind, and its removal: the
// partial download (up to the size of the whole pack), the downloaded pack, and the
// installation's temporary files in the library folder. A download removes the first two
// before it connects and an installation the last, once they know that no running
// operation of another process owns them. A status or a track read removes nothing.

#include <filesystem>
#include <optional>

#include "audio_pack/context.h"

namespace cantorio::audio_pack {

// Removes the download's working files (the partial and the complete download) from the
// application data directory `data_dir`: the first step of every download, and of the
// program's start. Only regular files are removed; failures are ignored.
void remove_download_files(const std::filesystem::path& data_dir);

// Removes the installation's temporary files from the library folder `library`, so that
// a killed installation's copies (up to a track each) do not pile up. The caller holds the
// library lock. `keep` names a file that stays even when it is one of them (the pack an
// import reads). Only regular files are removed; failures are ignored.
void remove_install_temporaries(const std::filesystem::path& library,
                                const std::optional<std::filesystem::path>& keep = std::nullopt);

// At the start of the desktop program: when no download or import runs, in this process or
// another, takes the library lock without waiting and removes all three; otherwise leaves
// everything to the running operation. A window closed during a download leaves up to the
// whole pack twice over (partial file and complete download), which would otherwise stay
// until the next download, perhaps never. Blocking: run it off the main thread.
void sweep_leftovers_at_start(const AppContext& app);

// A download or import, once it holds the guard, waits here for a start-up sweep of this
// process that is under way, instead of finding the lock taken and reporting itself busy.
void wait_for_start_sweep();

}  // namespace cantorio::audio_pack
