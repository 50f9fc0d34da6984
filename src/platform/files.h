#pragma once
// The file primitives the offline library is built on, the same on every system: owned
// handles, folders opened and read without following links, temporary files written and
// flushed to disk, atomic replacement, removal, the cross-process folder lock, and the
// conversions between paths and UTF-8 text.
//
// Failures are errno values (ENOENT, EACCES, ELOOP for a link where none may be...), so
// the callers' messages and decisions are the same on every system; on Windows the
// system's error codes are mapped to them. Paths on Windows always go through the wide
// (UTF-16) interface, never the ANSI code page.
//
// "Without following links": on Linux O_NOFOLLOW; on Windows a reparse point (symbolic
// link, junction, mount point) is opened as itself and refused.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"

namespace cantorio::platform {

#ifdef _WIN32
using NativeHandle = void*;  // a HANDLE
#else
using NativeHandle = int;  // a file descriptor
#endif

// An open file or folder, closed when this goes.
class FileHandle {
 public:
  static NativeHandle invalid();

  FileHandle() = default;
  explicit FileHandle(NativeHandle h) : h_(h) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : h_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool valid() const { return h_ != invalid(); }
  NativeHandle get() const { return h_; }
  NativeHandle release() {
    const NativeHandle h = h_;
    h_ = invalid();
    return h;
  }
  // Closes now; 0 or the errno of a failed close (a write that failed late shows here).
  int close();

 private:
  NativeHandle h_ = invalid();
};

// A folder opened for listing and for opening what it holds. On Windows the handle keeps
// the folder from being renamed or removed while open, and the path names its entries.
struct Folder {
  FileHandle handle;
  std::filesystem::path path;
  int error = 0;  // when the handle is not valid
  bool valid() const { return handle.valid(); }
};

// An open file, or the errno value of the failure.
struct OpenedFile {
  FileHandle handle;
  int error = 0;
  bool valid() const { return handle.valid(); }
};

// What a name is: a regular file (not a link, folder, pipe or device) and its size.
struct EntryInfo {
  bool regular = false;
  std::uint64_t size = 0;
};

// A path from UTF-8 text, and a path as UTF-8 text (lossy: what cannot be decoded
// becomes U+FFFD).
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& p);
// A path's last component as the system stores it, as UTF-8 (lossy).
std::string file_name_utf8(const std::filesystem::path& p);

// A folder, links followed.
Folder open_folder(const std::filesystem::path& path);
// The folder `name` directly inside `parent`, never through a link (ELOOP for one).
Folder open_child_folder(const Folder& parent, std::string_view name);
// The file `name` directly inside `folder`, for reading, never through a link (ELOOP for
// one); it does not wait on a pipe put there in the meantime.
OpenedFile open_child_file(const Folder& folder, std::string_view name);
// A file for reading, links followed.
OpenedFile open_for_reading(const std::filesystem::path& path);

// The names in an open folder, in the system's order ("." and ".." left out); the errno
// value in `error` when the listing failed.
struct FolderListing {
  std::vector<std::string> names;
  int error = 0;
};
FolderListing list_folder(const Folder& folder);

// What `name` inside `folder` is, links not followed, or the errno value.
Outcome<EntryInfo, int> child_info(const Folder& folder, std::string_view name);
// What an open file is, or the errno value.
Outcome<EntryInfo, int> handle_info(const FileHandle& file);
// What a path is, links followed or not, or the errno value.
Outcome<EntryInfo, int> path_info(const std::filesystem::path& path, bool follow_links);

// Creates or truncates a file for writing (other processes may read it meanwhile).
OpenedFile create_file(const std::filesystem::path& path);
// The same for a file only this user may read or write (mode 0600 on Linux, never through
// a link; on Windows the user's profile folders are already private to the user).
OpenedFile create_private_file(const std::filesystem::path& path);
// Makes an existing folder private to this user (mode 0700 on Linux, not through a link;
// nothing to do on Windows): 0 or the errno value.
int make_folder_private(const std::filesystem::path& path);
// Writes all `n` bytes: 0 or the errno value.
int write_all(const FileHandle& file, const void* data, std::size_t n);
// Reads up to `n` bytes into `data`: how many (0 at the end), or the errno value.
Outcome<std::size_t, int> read_some(const FileHandle& file, void* data, std::size_t n);
// Flushes the file's data to the disk: 0 or the errno value.
int flush_to_disk(const FileHandle& file);
// Moves `from` onto `to` in one step, replacing what `to` held: 0 or the errno value.
int replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file (not a folder): 0 or the errno value.
int remove_file(const std::filesystem::path& path);

// Which file a path is, links followed, so that two paths to one file can be told apart
// from two files.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const std::filesystem::path& path, bool follow_links);

// The free space of the disk that holds `folder`, for this user, and its allocation unit.
struct DiskSpace {
  std::uint64_t available = 0;
  std::uint64_t block = 0;
};
std::optional<DiskSpace> disk_space(const std::filesystem::path& folder);

// An exclusive lock of a folder across processes, taken without waiting: flock on the
// folder itself on Linux, LockFileEx on the lock file kLockFileName inside it on Windows
// (a folder cannot be locked there). `held_elsewhere` when another process holds it; an
// invalid handle otherwise means no lock could be taken. Closing the handle releases it.
inline constexpr std::string_view kLockFileName = ".lock";
struct FolderLock {
  FileHandle handle;
  bool held_elsewhere = false;
};
FolderLock try_lock_folder(const std::filesystem::path& folder);

// The operating system's text for an errno value.
std::string error_text(int error);

}  // namespace cantorio::platform
