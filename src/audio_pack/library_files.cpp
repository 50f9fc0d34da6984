// The rule for the folders and files a library is made of, on POSIX file descriptors.

#include "audio_pack/library_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace cantorio::audio_pack {

TrackFd::~TrackFd() {
  if (fd_ >= 0) ::close(fd_);
}

TrackFd& TrackFd::operator=(TrackFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

namespace {

OpenFolder opened(int fd) {
  OpenFolder f;
  f.fd = TrackFd(fd);
  f.error = fd < 0 ? errno : 0;
  return f;
}

}  // namespace

OpenFolder open_library_folder(const std::filesystem::path& library) {
  return opened(::open(library.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

OpenFolder open_kind_folder(int library_fd, std::string_view kind) {
  return opened(::openat(library_fd, std::string(kind).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool folder_absent(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

int entry_status(int kind_fd, const std::string& name, struct stat& st) {
  if (name.find('\0') != std::string::npos) return ENOENT;
  return ::fstatat(kind_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

}  // namespace cantorio::audio_pack
