/*
 * Takes the cross-process lock. A failed directory creation is not reported here: only a lock held
 * elsewhere yields nothing.
 */
#include "audio_pack/library_lock.h"

#include <system_error>

namespace cantorio::audio_pack {

std::optional<LibraryLock> LibraryLock::try_acquire(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  platform::FolderLock lock = platform::try_lock_folder(data_dir);
  if (lock.held_elsewhere) return std::nullopt;
  return LibraryLock(std::move(lock.handle));
}

}  // namespace cantorio::audio_pack
