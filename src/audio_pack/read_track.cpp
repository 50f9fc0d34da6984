#include "audio_pack/read_track.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "audio_pack/entry_path.h"
#include "audio_pack/pack_layout.h"
#include "audio_pack/status.h"
#include "audio_pack/text.h"
#include "audio_pack/track_kind.h"

namespace fs = std::filesystem;

namespace cantorio::audio_pack {

namespace {

// A track file directly in the folder, by the library's one rule.
bool track_entry_at(int dir_fd, const std::string& name) {
  struct stat st {};
  return entry_status(dir_fd, name, st) == 0 && is_track_entry(st);
}

// The first track file of the folder, in listing order, whose name is valid UTF-8,
// starts with `prefix` and ends with ".mp3" in any letter case.
std::optional<std::string> find_numbered_track(int dir_fd, const std::string& prefix) {
  const int listing_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(listing_fd);
  if (!dir) {
    ::close(listing_fd);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!is_valid_utf8(name) || !name.starts_with(prefix) || !is_track_file_name(name)) continue;
    if (!track_entry_at(dir_fd, std::string(name))) continue;
    found = std::string(name);
    break;
  }
  ::closedir(dir);
  return found;
}

// Outcome of the blocking read: the bytes, or the reason it failed.
struct ReadOutcome {
  std::vector<std::uint8_t> bytes;
  std::string error;
  bool too_large = false;
};

ReadOutcome read_all(int fd, std::uint64_t expected) {
  ReadOutcome out;
  out.bytes.reserve(static_cast<std::size_t>(expected));
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errno_text(errno);
      out.bytes.clear();
      break;
    }
    if (n == 0) break;
    out.bytes.insert(out.bytes.end(), buf, buf + n);
    // A file that grew past the bound while being read is not a recording either.
    if (out.bytes.size() > kMaxTrackBytes) {
      out.too_large = true;
      break;
    }
  }
  return out;
}

std::string too_large_text(const fs::path& path) {
  return "Pista de audio demasiado grande (más de " + megabytes(kMaxTrackBytes) + " MB): " + path_text(path);
}

}  // namespace

std::string_view kind_for_hymn_type(std::string_view hymn_type) {
  for (const TrackKind& kind : kTrackKinds) {
    if (iequals_ascii(hymn_type, kind.name)) return kind.folder;
  }
  return kTrackKinds.front().folder;
}

std::optional<std::string> final_component(std::string_view filename) {
  // A Windows drive prefix ("C:") is not part of the file name.
  if (starts_with_drive(filename)) filename.remove_prefix(2);
  const std::vector<std::string_view> parts = entry_path_parts(filename);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

std::optional<std::string> number_prefix(std::string_view file_name) {
  std::size_t digits = 0;
  while (digits < file_name.size() && file_name[digits] >= '0' && file_name[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(file_name[i] - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03llu", static_cast<unsigned long long>(value));
  return std::string(buf);
}

Result<TrackFile> open_hymn_track(const AppContext& app, std::string_view hymn_type, std::string_view filename) {
  auto status = compute_audio_status(app);
  if (!status) return Error{status.error()};
  if (status.value().totalCount == 0) return Error{"Audios locales no disponibles"};

  const std::string_view kind = kind_for_hymn_type(hymn_type);
  const std::optional<std::string> name = final_component(filename);
  if (!name) return Error{"Nombre de archivo invalido"};

  const fs::path library(status.value().targetDir);
  const fs::path requested = library / kind / *name;
  const Error not_found{"Archivo no encontrado: " + path_text(requested)};

  // The library folder is the one the status reports; below it nothing is reached
  // through a link: the kind folder and the file are opened without following one.
  const OpenFolder library_folder = open_library_folder(library);
  if (library_folder.fd.get() < 0) return not_found;
  const OpenFolder kind_folder = open_kind_folder(library_folder.fd.get(), kind);
  if (kind_folder.fd.get() < 0) return not_found;
  const int kind_fd = kind_folder.fd.get();

  std::string found = *name;
  if (!track_entry_at(kind_fd, found)) {
    const auto prefix = number_prefix(utf8_lossy(*name));
    const auto match = prefix ? find_numbered_track(kind_fd, *prefix) : std::nullopt;
    if (!match) return not_found;
    found = *match;
  }

  TrackFile track;
  track.kind = kind;
  track.file_name = found;
  track.path = library / kind / found;
  // Non-blocking, so that a name swapped for a pipe in the meantime cannot hold the open.
  track.fd = TrackFd(::openat(kind_fd, found.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (track.fd.get() < 0) {
    const int err = errno;
    if (err == ENOENT || err == ELOOP) return not_found;
    return Error{"Error leyendo pista de audio " + path_text(track.path) + ": " + errno_text(err)};
  }
  struct stat st {};
  if (::fstat(track.fd.get(), &st) != 0) {
    return Error{"Error leyendo pista de audio " + path_text(track.path) + ": " + errno_text(errno)};
  }
  if (!is_track_entry(st)) return not_found;
  track.size = static_cast<std::uint64_t>(st.st_size);
  if (track.size > kMaxTrackBytes) return Error{too_large_text(track.path)};
  return track;
}

Result<std::vector<std::uint8_t>> read_hymn_audio(const AppContext& app, const std::string& hymn_type,
                                                  const std::string& filename) {
  auto opened = open_hymn_track(app, hymn_type, filename);
  if (!opened) return Error{opened.error()};
  const std::string read_prefix = "Error leyendo pista de audio " + path_text(opened.value().path) + ": ";
  const std::uint64_t size = opened.value().size;
  // Shared, so that the file is closed whether or not the pool ever runs the task.
  auto fd = std::make_shared<TrackFd>(std::move(opened.value().fd));
  try {
    ReadOutcome read = run_blocking(app, [fd, size] { return read_all(fd->get(), size); }).get();
    if (read.too_large) return Error{too_large_text(opened.value().path)};
    if (!read.error.empty()) return Error{read_prefix + read.error};
    return std::move(read.bytes);
  } catch (...) {
    return Error{read_prefix + "background task failed"};
  }
}

}  // namespace cantorio::audio_pack
