#include "audio_pack/library_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace cantorio::audio_pack {

std::optional<LibraryLock> LibraryLock::try_acquire(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  const int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LibraryLock(-1);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool held_elsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    if (held_elsewhere) return std::nullopt;
    return LibraryLock(-1);
  }
  return LibraryLock(fd);
}

LibraryLock::~LibraryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace cantorio::audio_pack
