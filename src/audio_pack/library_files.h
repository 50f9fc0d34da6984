#pragma once
// Which folders and files of a library folder the library uses: one rule, followed both by
// the status that counts tracks and by the reading that opens them, so that a hymn counted
// as present is one that can be read. The library folder itself may be reached through a
// link (it is where the status says); below it nothing is: a kind folder or a track that
// is a link, or anything but a folder or a regular file, is not part of the library.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace cantorio::audio_pack {

// An open file descriptor, closed when this goes.
class TrackFd {
 public:
  TrackFd() = default;
  explicit TrackFd(int fd) : fd_(fd) {}
  ~TrackFd();
  TrackFd(TrackFd&& other) noexcept : fd_(other.release()) {}
  TrackFd& operator=(TrackFd&& other) noexcept;
  TrackFd(const TrackFd&) = delete;
  TrackFd& operator=(const TrackFd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A folder opened for listing and for opening what it holds, or the errno value of the
// failure (the descriptor is then negative).
struct OpenFolder {
  TrackFd fd;
  int error = 0;
};

// The library folder, links followed.
OpenFolder open_library_folder(const std::filesystem::path& library);

// The kind folder `kind` directly inside the open library folder, never through a link.
OpenFolder open_kind_folder(int library_fd, std::string_view kind);

// Whether a failure to open a folder above means that there is no such folder (nothing
// there, something else there, or a link where a kind folder should be), as opposed to a
// folder that exists but cannot be read now (permissions, no descriptors left).
bool folder_absent(int error);

// What a name inside an open kind folder is, links not followed: 0 with `st` filled, or
// the errno value.
int entry_status(int kind_fd, const std::string& name, struct stat& st);

// Whether an entry so described is a track file of the library: a regular file, which a
// link, a folder, a pipe or a device is not.
inline bool is_track_entry(const struct stat& st) { return S_ISREG(st.st_mode); }

}  // namespace cantorio::audio_pack
