#pragma once
// The pack operation guard across processes: an exclusive lock on the application data
// directory (the library's parent, where the download's working files lie too), held
// while a download or import runs. Two program windows, or the program and the headless
// runner, then get the same busy answer as a second operation inside one process.

#include <filesystem>
#include <optional>

namespace cantorio::audio_pack {

class LibraryLock {
 public:
  // Creates the directory when missing and takes the lock without waiting. Nothing when
  // another process holds it. A directory that cannot be created or opened, or a file
  // system without locks, gives a lock that holds nothing: the operation then goes on and
  // meets the same problem in its own steps, with their own messages.
  static std::optional<LibraryLock> try_acquire(const std::filesystem::path& data_dir);

  LibraryLock(LibraryLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LibraryLock& operator=(LibraryLock&&) = delete;
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;
  ~LibraryLock();  // closing the descriptor releases the lock

  // Whether this process now holds the lock (false for the lock that holds nothing).
  bool holds() const { return fd_ >= 0; }

 private:
  explicit LibraryLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace cantorio::audio_pack
