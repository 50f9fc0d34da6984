/*
 * Installs a pack from a ZIP already on disk, and holds the two steps around an installation:
 * running the extraction on the blocking pool and announcing its result. An import takes the
 * process-wide guard before touching the file, then checks the ZIP, locks the library, clears old
 * temporaries and extracts. Any failing step returns its message at once, and the guard is
 * released on return.
 */
#include "audio_pack/import.h"

#include <cerrno>

#include <exception>
#include <future>

#include "audio_pack/extract.h"
#include "audio_pack/guard.h"
#include "audio_pack/leftovers.h"
#include "audio_pack/library_lock.h"
#include "audio_pack/progress.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace cantorio::audio_pack {

// `task_failed` separates a thrown exception (true) from a Failure that extract_pack returns
// itself, such as an invalid ZIP (false).
Outcome<Done> extract_pack_blocking(const AppContext& app, const fs::path& zip_file, const fs::path& library,
                                    bool& task_failed) {
  task_failed = false;
  try {
    // The task copies both paths but borrows `app`; get() waits for the result and rethrows here
    // what the task threw.
    return run_blocking(app, [&app, zip_file, library] { return extract_pack(zip_file, library, app); }).get();
  } catch (const std::exception& e) {
    task_failed = true;
    return Failure{std::string(kExtractionTaskFailed) + e.what()};
  } catch (...) {
    task_failed = true;
    return Failure{std::string(kExtractionTaskFailed) + "unknown failure"};
  }
}

Outcome<AudioStatus> announce_installed(const AppContext& app, std::string_view message) {
  auto status = compute_audio_status(app);
  if (!status) return status;
  const std::uint64_t total = status.value().totalCount;
  // The count serves as both current and total, so 250 tracks report 250 of 250.
  emit_progress(app, "done", total, total, message);
  return status;
}

Outcome<AudioStatus> import_audio_zip(const AppContext& app, const std::string& zip_path) {
  auto guard = PackGuard::try_acquire();
  if (!guard) return Failure{std::string(kBusyMessage)};

  const fs::path zip_file = platform::path_from_utf8(zip_path);
  // A name with a NUL in it names no file; it is not cut short to one that exists.
  const auto info = zip_path.find('\0') == std::string::npos ? platform::path_info(zip_file, true)
                                                             : Outcome<platform::EntryInfo, int>(Failure{ENOENT});
  if (!info || !info->regular) return Failure{std::string(kZipMissingMessage)};

  auto library = primary_library_dir(app);
  if (!library) return Failure{library.error()};
  wait_for_start_sweep();
  const auto lock = LibraryLock::try_acquire(library.value().parent_path());
  if (!lock) return Failure{std::string(kBusyMessage)};
  // An interrupted installation's copies go first; the chosen pack stays, wherever it lies.
  // The download's working files are the next download's to remove.
  remove_install_temporaries(library.value(), zip_file);

  bool task_failed = false;
  if (auto done = extract_pack_blocking(app, zip_file, library.value(), task_failed); !done) {
    return Failure{done.error()};
  }

  // The guard is still held while "done" is sent.
  return announce_installed(app, "Audios importados correctamente para uso sin internet.");
}

}  // namespace cantorio::audio_pack
