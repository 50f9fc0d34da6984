#pragma once
// What an interrupted download or installation leaves behind, and its removal: the
// partial download (up to the size of the whole pack), the downloaded pack, and the
// installation's temporary files in the library folder. A process that is killed
// cannot remove them itself, so the next one does, once it knows that no running
// operation of another process owns them.

#include <filesystem>
#include <optional>

#include "audio_pack/context.h"

namespace cantorio::audio_pack {

// Removes them from the application data directory `data_dir` and its library folder.
// The caller holds the library lock. `keep` names a file that stays even when it is one of
// them (the pack an import reads, should the user pick the downloaded one). Only regular
// files are removed; failures are ignored.
void remove_leftovers(const std::filesystem::path& data_dir,
                      const std::optional<std::filesystem::path>& keep = std::nullopt);

// At program start: when no download or import runs, in this process or another, takes the
// library lock without waiting and removes the leftovers; otherwise leaves everything to
// the running operation, which sweeps for itself. Blocking: run it off the main thread.
void sweep_leftovers_at_start(const AppContext& app);

// A download or import, once it holds the guard, waits here for a start-up sweep of this
// process that is under way, instead of finding the lock taken and reporting itself busy.
void wait_for_start_sweep();

}  // namespace cantorio::audio_pack
