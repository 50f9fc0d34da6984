// Removal of the files interrupted downloads and installations leave behind.

#include "audio_pack/leftovers.h"

#include <mutex>
#include <system_error>

#include "audio_pack/download.h"
#include "audio_pack/guard.h"
#include "audio_pack/library_lock.h"
#include "audio_pack/pack_layout.h"
#include "audio_pack/status.h"
#include "audio_pack/track_kind.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace cantorio::audio_pack {

namespace {

// Removes `p` when it is a regular file (not a link, not a folder) other than `keep`.
void remove_file(const fs::path& p, const std::optional<platform::FileIdentity>& keep) {
  const auto info = platform::path_info(p, false);
  if (!info || !info->regular) return;
  if (keep && platform::file_identity(p, false) == keep) return;
  platform::remove_file(p);
}

// Held by the start-up sweep for its whole run.
std::mutex& start_sweep_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

void remove_download_files(const fs::path& data_dir) {
  remove_file(data_dir / kPartialDownloadName, std::nullopt);
  remove_file(data_dir / kDownloadedPackName, std::nullopt);
}

void remove_install_temporaries(const fs::path& library, const std::optional<fs::path>& keep) {
  const std::optional<platform::FileIdentity> kept = keep ? platform::file_identity(*keep, true) : std::nullopt;
  std::error_code ec;
  for (fs::directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_install_temporary(platform::file_name_utf8(it->path()))) remove_file(it->path(), kept);
  }
}

void sweep_leftovers_at_start(const AppContext& app) {
  const std::lock_guard sweeping(start_sweep_mutex());
  // An operation already under way in this process sweeps for itself.
  if (PackGuard::busy()) return;
  const auto data_dir = app_data_dir(app);
  if (!data_dir) return;
  std::error_code ec;
  if (!fs::is_directory(data_dir.value(), ec)) return;  // nothing was ever written
  const auto lock = LibraryLock::try_acquire(data_dir.value());
  // Without a lock that truly holds, another process's download may be writing here.
  if (!lock || !lock->holds()) return;
  remove_download_files(data_dir.value());
  remove_install_temporaries(data_dir.value() / kLibraryFolderName);
}

void wait_for_start_sweep() { const std::lock_guard waiting(start_sweep_mutex()); }

}  // namespace cantorio::audio_pack
