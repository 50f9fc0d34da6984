// The file primitives on Linux: file descriptors, *at() calls relative to open folders,
// O_NOFOLLOW, flock.

#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "base/text.h"

namespace fs = std::filesystem;

namespace cantorio::platform {

namespace {

// A name that could not be one entry directly in a folder.
bool bad_child_name(std::string_view name) { return name.empty() || name.find('\0') != std::string_view::npos; }

// A link examined without following it is not S_ISREG, so it comes out as not regular, like a
// folder or pipe. The size is filled in whatever the kind, so look at `regular` first.
EntryInfo info_of(const struct stat& st) { return {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)}; }

Folder folder_from(int fd, fs::path path) {
  Folder f;
  f.handle = FileHandle(fd);
  f.path = std::move(path);
  f.error = fd < 0 ? errno : 0;
  return f;
}

OpenedFile file_from(int fd) {
  OpenedFile f;
  f.handle = FileHandle(fd);
  // errno is still the open's own here: moving an invalid handle in closes nothing, so no system
  // call has come between.
  f.error = fd < 0 ? errno : 0;
  return f;
}

}  // namespace

NativeHandle FileHandle::invalid() { return -1; }

FileHandle::~FileHandle() { close(); }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // The old descriptor's close error is dropped here and in the destructor; call close()
    // yourself on a written file to see a late failure.
    close();
    h_ = other.release();
  }
  return *this;
}

int FileHandle::close() {
  if (h_ < 0) return 0;
  const int rc = ::close(h_);
  // Forgotten even when the close fails: Linux has already freed the number, and a second close
  // could hit a descriptor opened since.
  h_ = -1;
  return rc == 0 ? 0 : errno;
}

fs::path path_from_utf8(std::string_view text) { return fs::path(std::string(text)); }

std::string path_to_utf8(const fs::path& p) { return utf8_lossy(p.native()); }

std::string file_name_utf8(const fs::path& p) { return utf8_lossy(p.filename().native()); }

Folder open_folder(const fs::path& path) {
  return folder_from(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
}

Folder open_child_folder(const Folder& parent, std::string_view name) {
  const std::string child(name);
  // c_str() stops at the first NUL, so "a\0b" would open "a"; such a name, or an empty one, is
  // answered with ENOENT.
  if (bad_child_name(name)) {
    Folder f;
    f.error = ENOENT;
    return f;
  }
  // Looked up from the parent's descriptor, so renaming the parent meanwhile does not lead to
  // another folder. The joined path is only recorded in the result.
  return folder_from(::openat(parent.handle.get(), child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                     parent.path / child);
}

OpenedFile open_child_file(const Folder& folder, std::string_view name) {
  if (bad_child_name(name)) return OpenedFile{FileHandle(), ENOENT};
  // O_NONBLOCK lets the open of a pipe return at once instead of waiting for a writer.
  return file_from(
      ::openat(folder.handle.get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

OpenedFile open_for_reading(const fs::path& path) { return file_from(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

FolderListing list_folder(const Folder& folder) {
  FolderListing listing;
  // The listing gets a descriptor of its own; the folder's stays for the look-ups.
  const int listing_fd = ::openat(folder.handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
  if (!dir) {
    listing.error = errno;
    // fdopendir takes over the descriptor only when it succeeds; after a failure it is still ours
    // to close, once errno has been saved.
    if (listing_fd >= 0) ::close(listing_fd);
    return listing;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, &::closedir);
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. After
    // an error the names read so far stay in the listing, so check `error`.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      listing.error = errno;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    listing.names.emplace_back(name);
  }
  return listing;
}

Outcome<EntryInfo, int> child_info(const Folder& folder, std::string_view name) {
  if (bad_child_name(name)) return Failure{ENOENT};
  struct stat st {};
  if (::fstatat(folder.handle.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Failure{errno};
  return info_of(st);
}

Outcome<EntryInfo, int> handle_info(const FileHandle& file) {
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return Failure{errno};
  return info_of(st);
}

Outcome<EntryInfo, int> path_info(const fs::path& path, bool follow_links) {
  struct stat st {};
  if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return Failure{errno};
  return info_of(st);
}

OpenedFile create_file(const fs::path& path) {
  // The mode counts only when the file is created, less the umask; an existing file keeps its own.
  return file_from(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

OpenedFile create_private_file(const fs::path& path) {
  OpenedFile f = file_from(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  // A file left by an earlier attempt keeps its mode: set it.
  if (f.valid() && ::fchmod(f.handle.get(), 0600) != 0) return OpenedFile{FileHandle(), errno};
  return f;
}

int make_folder_private(const fs::path& path) {
  // The mode is changed through the descriptor, so it lands on the very folder that was opened,
  // not on whatever the path names by then.
  const FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return errno;
  return ::fchmod(folder.get(), 0700) == 0 ? 0 : errno;
}

int write_all(const FileHandle& file, const void* data, std::size_t n) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  // One write may take only part: of 10000 bytes, if 4096 go, the next call starts at 4096 with
  // 5904 left. An interrupted call wrote nothing and is repeated.
  while (done < n) {
    const ssize_t w = ::write(file.get(), bytes + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

Outcome<std::size_t, int> read_some(const FileHandle& file, void* data, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(file.get(), data, n);
    // May be fewer than `n` before the end of the file; only 0 means the end, so callers read in a
    // loop.
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return Failure{errno};
  }
}

int flush_to_disk(const FileHandle& file) { return ::fsync(file.get()) == 0 ? 0 : errno; }

int replace_file(const fs::path& from, const fs::path& to) {
  // Both paths must be on one file system, or rename fails with EXDEV.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove_file(const fs::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

std::optional<FileIdentity> file_identity(const fs::path& path, bool follow_links) {
  struct stat st {};
  if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  // Inode numbers are unique only within a device, hence the pair. Hard links to one file compare
  // equal.
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<DiskSpace> disk_space(const fs::path& folder) {
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for root and counts in f_frsize units: 1000 blocks of 4096
  // give 4096000 bytes. The cast makes the product 64 bits wide.
  return DiskSpace{static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize, disk.f_frsize};
}

FolderLock try_lock_folder(const fs::path& folder) {
  FolderLock lock;
  FileHandle fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return lock;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // flock belongs to each separate open, so a second attempt within this process also reports
    // the lock as held. Other errors leave this false.
    lock.held_elsewhere = errno == EWOULDBLOCK;
    return lock;
  }
  // Handing the descriptor over keeps the lock; closed at the end of this function, it would
  // release it.
  lock.handle = std::move(fd);
  return lock;
}

std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace cantorio::platform
