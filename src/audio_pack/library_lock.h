#pragma once
// The pack operation guard across processes: an exclusive lock on the application data
// directory (the library's parent, where the download's working files lie too), held
// while a download or import runs (on Windows, where a folder cannot be locked, the lock
// file in it is). Two program windows, or the program and the headless
// runner, then get the same busy answer as a second operation inside one process.

#include <filesystem>
#include <optional>

#include "platform/files.h"

namespace cantorio::audio_pack {

class LibraryLock {
 public:
  // Creates the directory when missing and takes the lock without waiting. Nothing when
  // another process holds it. A directory that cannot be created or opened, or a file
  // system without locks, gives a lock that holds nothing: the operation then goes on and
  // meets the same problem in its own steps, with their own messages.
  static std::optional<LibraryLock> try_acquire(const std::filesystem::path& data_dir);

  LibraryLock(LibraryLock&& other) noexcept = default;
  LibraryLock& operator=(LibraryLock&&) = delete;
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;
  ~LibraryLock() = default;  // closing the handle releases the lock

  // Whether this process now holds the lock (false for the lock that holds nothing).
  bool holds() const { return handle_.valid(); }

 private:
  explicit LibraryLock(platform::FileHandle handle) : handle_(std::move(handle)) {}
  platform::FileHandle handle_;
};

}  // namespace cantorio::audio_pack
