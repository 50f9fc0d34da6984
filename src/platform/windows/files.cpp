// The file primitives on Windows: handles from CreateFileW, reparse points opened as
// themselves and refused, MoveFileExW for the atomic replacement, LockFileEx for the lock.
//
// Windows has no openat(): an entry of an open folder is opened by the folder's path and
// its name. The folder's handle, open without FILE_SHARE_DELETE, keeps the folder itself
// from being renamed or replaced meanwhile, and a name is refused unless it is one plain
// component (no separator, no drive or stream colon, not "." or "..").

#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/windows/utf16.h"

namespace fs = std::filesystem;

namespace cantorio::platform {

namespace {

// The errno value closest to a Windows error code.
int errno_from(DWORD code) {
  // Callers compare and pass on errno values only, so each Windows code must be translated before
  // it leaves these functions. Codes not listed become EIO.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_CANT_ACCESS_FILE: return ELOOP;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return ENOTSUP;
    default: return EIO;
  }
}

// Must be called straight after the failing call, since another system call may overwrite the
// thread's last error.
int last_errno() { return errno_from(::GetLastError()); }

// The explicit length 4 keeps the NUL character in the set; without it the literal would end at
// the colon. "a:b" and "a\b" are both refused, so a joined path cannot leave the folder or name a
// stream.
bool bad_child_name(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\:\0", 4)) != name.npos;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Any one of these bits makes an entry not regular, so a link to a plain file is not regular when
// looked at without following it.
constexpr DWORD kNotRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

HANDLE open_raw(const fs::path& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// Opens an existing `path` and reads its attributes into `attributes`: 0, or the errno of the
// failure. A reparse point in its place is refused with ELOOP unless `follow_links`.
int open_checked(const fs::path& path, DWORD access, DWORD share, DWORD flags, bool follow_links, FileHandle& out,
                 DWORD& attributes) {
  // With FILE_FLAG_OPEN_REPARSE_POINT the handle refers to the link itself, not its target. The
  // attributes are then read from that handle, so the entry checked is the entry opened, even if
  // the name is replaced meanwhile. `out` and `attributes` are set only on success.
  FileHandle h(open_raw(path, access, share, OPEN_EXISTING, flags | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT)));
  if (!h.valid()) return last_errno();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return last_errno();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT && !follow_links) return ELOOP;
  attributes = info.dwFileAttributes;
  out = std::move(h);
  return 0;
}

Folder folder_at(fs::path path, bool follow_links) {
  Folder f;
  DWORD attributes = 0;
  FileHandle h;
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Leaving FILE_SHARE_DELETE
  // out is what holds the folder in place while the handle is open.
  f.error = open_checked(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         FILE_FLAG_BACKUP_SEMANTICS, follow_links, h, attributes);
  // The backup flag lets plain files open too, so they are turned away here; `h` then closes on
  // return and the Folder keeps only the error.
  if (f.error == 0 && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) f.error = ENOTDIR;
  if (f.error == 0) {
    f.handle = std::move(h);
    f.path = std::move(path);
  }
  return f;
}

EntryInfo info_of(DWORD attributes, DWORD size_high, DWORD size_low) {
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301 bytes.
  return {(attributes & kNotRegular) == 0, (static_cast<std::uint64_t>(size_high) << 32) | size_low};
}

}  // namespace

NativeHandle FileHandle::invalid() { return INVALID_HANDLE_VALUE; }

FileHandle::~FileHandle() { close(); }

// Closes the handle held so far, then takes over the other's. The self-assignment test keeps a
// handle from being closed and then stored again.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    h_ = other.release();
  }
  return *this;
}

// Leaves the object invalid even when CloseHandle fails, so a second call, or the destructor, does
// nothing and returns 0. On an invalid handle it makes no system call, which also keeps the last
// error intact for callers that assign a failed open and then ask for its errno.
int FileHandle::close() {
  if (h_ == INVALID_HANDLE_VALUE) return 0;
  const BOOL ok = ::CloseHandle(h_);
  h_ = INVALID_HANDLE_VALUE;
  return ok ? 0 : last_errno();
}

fs::path path_from_utf8(std::string_view text) { return fs::path(utf16_from_utf8(text)); }

std::string path_to_utf8(const fs::path& p) { return utf8_from_utf16(p.native()); }

std::string file_name_utf8(const fs::path& p) { return utf8_from_utf16(p.filename().native()); }

// Links are followed for a folder the caller names by path, but refused for children opened by
// name.
Folder open_folder(const fs::path& path) { return folder_at(path, true); }

Folder open_child_folder(const Folder& parent, std::string_view name) {
  if (bad_child_name(name)) {
    Folder f;
    f.error = ENOENT;
    return f;
  }
  return folder_at(parent.path / utf16_from_utf8(name), false);
}

OpenedFile open_child_file(const Folder& folder, std::string_view name) {
  OpenedFile f;
  if (bad_child_name(name)) {
    f.error = ENOENT;
    return f;
  }
  // Shared for writing and deletion too, as on Linux: a track being read can still be
  // replaced by a new installation.
  DWORD attributes = 0;
  // Without the backup flag a directory fails to open, normally as EACCES. Other kinds of entry
  // are not sorted out here: callers that need a regular file ask handle_info().
  f.error = open_checked(folder.path / utf16_from_utf8(name), GENERIC_READ, kShareAll, FILE_FLAG_SEQUENTIAL_SCAN, false,
                         f.handle, attributes);
  return f;
}

OpenedFile open_for_reading(const fs::path& path) {
  OpenedFile f;
  f.handle = FileHandle(open_raw(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  if (!f.valid()) f.error = last_errno();
  return f;
}

// Names come in the system's order, without "." and "..". If the listing breaks off midway, the
// names read so far stay beside the error, so callers must look at `error` before taking the list
// as complete.
FolderListing list_folder(const Folder& folder) {
  FolderListing listing;
  WIN32_FIND_DATAW data{};
  const fs::path pattern = folder.path / L"*";
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // Finding nothing is an empty listing, not an error.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_NO_MORE_FILES) listing.error = errno_from(code);
    return listing;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    listing.names.push_back(utf8_from_utf16(name));
  } while (::FindNextFileW(find, &data));
  // Read before FindClose, which could change it. ERROR_NO_MORE_FILES is the normal end of the
  // loop.
  const DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) listing.error = errno_from(code);
  ::FindClose(find);
  return listing;
}

Outcome<EntryInfo, int> child_info(const Folder& folder, std::string_view name) {
  if (bad_child_name(name)) return Failure{ENOENT};
  return path_info(folder.path / utf16_from_utf8(name), false);
}

Outcome<EntryInfo, int> handle_info(const FileHandle& file) {
  BY_HANDLE_FILE_INFORMATION data{};
  if (!::GetFileInformationByHandle(file.get(), &data)) return Failure{last_errno()};
  EntryInfo info = info_of(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
  // Pipes and consoles are not disk files, whatever their attributes say.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) info.regular = false;
  return info;
}

Outcome<EntryInfo, int> path_info(const fs::path& path, bool follow_links) {
  if (follow_links) {
    // Asks only for attributes and shares everything, so it gets along with other open handles;
    // the backup flag lets it describe folders as well.
    FileHandle h(open_raw(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!h.valid()) return Failure{last_errno()};
    return handle_info(h);
  }
  // The attributes of the name itself: a link reports FILE_ATTRIBUTE_REPARSE_POINT.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return Failure{last_errno()};
  return info_of(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
}

// CREATE_ALWAYS empties a file that already exists. Writing is not shared, so a second writer
// fails with a sharing violation, reported as EACCES.
OpenedFile create_file(const fs::path& path) {
  OpenedFile f;
  f.handle = FileHandle(
      open_raw(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
  if (!f.valid()) f.error = last_errno();
  return f;
}

// The program's data lives in the user's profile, whose folders only the user (and the
// system's administrators) may open: nothing to add.
OpenedFile create_private_file(const fs::path& path) { return create_file(path); }

int make_folder_private(const fs::path& /*path*/) { return 0; }

int write_all(const FileHandle& file, const void* data, std::size_t n) {
  const char* bytes = static_cast<const char*>(data);
  while (n > 0) {
    // WriteFile takes a 32-bit count, so larger buffers go in pieces of at most 1 GiB: 2.5 GiB
    // takes two full pieces and a half one.
    const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes, chunk, &written, nullptr)) return last_errno();
    // A write that succeeds without progress would otherwise loop forever.
    if (written == 0) return EIO;
    bytes += written;
    n -= written;
  }
  return 0;
}

// May return fewer bytes than asked for, and at most 1 GiB, so callers repeat until it returns 0,
// the end of the file.
Outcome<std::size_t, int> read_some(const FileHandle& file, void* data, std::size_t n) {
  DWORD read = 0;
  const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
  if (!::ReadFile(file.get(), data, chunk, &read, nullptr)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return Failure{last_errno()};
  }
  return std::size_t{read};
}

// FlushFileBuffers needs a handle opened for writing, such as one from create_file().
int flush_to_disk(const FileHandle& file) { return ::FlushFileBuffers(file.get()) ? 0 : last_errno(); }

// MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails with EXDEV instead of
// becoming a copy that could be seen half done. Keep `from` on the volume of `to`.
int replace_file(const fs::path& from, const fs::path& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : last_errno();
}

int remove_file(const fs::path& path) { return ::DeleteFileW(path.c_str()) ? 0 : last_errno(); }

// Volume serial number and file index together tell whether two paths lead to the same file; the
// index alone is unique only within a volume.
std::optional<FileIdentity> file_identity(const fs::path& path, bool follow_links) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  FileHandle h(open_raw(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, flags));
  if (!h.valid()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<DiskSpace> disk_space(const fs::path& folder) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  // The space available to this user, which a quota may make smaller than the volume's free space.
  // `block` stays 0 when the cluster size cannot be read.
  DiskSpace space{available.QuadPart, 0};
  wchar_t root[MAX_PATH + 1] = {};
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
  if (::GetVolumePathNameW(folder.c_str(), root, MAX_PATH) &&
      ::GetDiskFreeSpaceW(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters)) {
    // For example, 8 sectors of 512 bytes give 4096.
    space.block = static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector;
  }
  return space;
}

FolderLock try_lock_folder(const fs::path& folder) {
  FolderLock lock;
  // OPEN_ALWAYS creates the lock file or reuses the one there, so a file left behind means nothing
  // by itself: only the lock on its first byte counts. Sharing everything lets a second program
  // open the file and reach LockFileEx, where it learns that the lock is taken.
  FileHandle h(open_raw(folder / utf16_from_utf8(kLockFileName), GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  if (!h.valid()) return lock;
  OVERLAPPED at{};
  if (!::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = ::GetLastError();
    // Tells a lock held by someone else from other failures, which leave the flag as it was; in
    // both cases the returned handle is invalid.
    lock.held_elsewhere = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
    return lock;
  }
  // The lock lasts as long as this handle, so the caller must keep the FolderLock alive.
  lock.handle = std::move(h);
  return lock;
}

// The generic category is the one for errno values; on Windows the system category would read the
// number as a Windows code.
std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace cantorio::platform
