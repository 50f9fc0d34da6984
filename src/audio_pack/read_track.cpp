#include "audio_pack/read_track.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "audio_pack/status.h"
#include "audio_pack/text.h"

namespace fs = std::filesystem;

namespace cantorio::audio_pack {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_regular_file_followed(const fs::path& p) {
  if (p.native().find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Outcome of the blocking read: the bytes, or the operating system's error text.
struct ReadOutcome {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

ReadOutcome read_whole_file(const fs::path& path) {
  ReadOutcome out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno_text(errno);
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.bytes.reserve(static_cast<std::size_t>(st.st_size));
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
  }
  ::close(fd);
  return out;
}

// The first regular file in `folder`, in listing order, whose name is valid UTF-8, starts
// with `prefix` and ends with ".mp3" in any letter case.
std::optional<fs::path> find_numbered_track(const fs::path& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<fs::path> found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!is_valid_utf8(name) || !name.starts_with(prefix) || !ends_with_ascii_ci(name, ".mp3")) continue;
    fs::path candidate = folder / std::string(name);
    if (!is_regular_file_followed(candidate)) continue;
    found = std::move(candidate);
    break;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::string_view kind_for_hymn_type(std::string_view hymn_type) {
  if (iequals_ascii(hymn_type, "acapella")) return "acapella";
  if (iequals_ascii(hymn_type, "instrumental")) return "instrumental";
  return "cantado";
}

std::optional<std::string> final_component(std::string_view filename) {
  std::string_view rest = filename;
  // A Windows drive prefix ("C:") is not part of the file name.
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.remove_prefix(2);
  }
  std::optional<std::string_view> last;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view part = rest.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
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

Result<std::vector<std::uint8_t>> read_hymn_audio(const AppContext& app, const std::string& hymn_type,
                                                  const std::string& filename) {
  auto status = compute_audio_status(app);
  if (!status) return Error{status.error()};
  if (status.value().totalCount == 0) return Error{"Audios locales no disponibles"};

  const std::string_view kind = kind_for_hymn_type(hymn_type);
  const std::optional<std::string> name = final_component(filename);
  if (!name) return Error{"Nombre de archivo invalido"};

  const fs::path kind_folder = fs::path(status.value().targetDir) / kind;
  const fs::path requested = kind_folder / *name;
  fs::path path = requested;
  if (!is_regular_file_followed(path)) {
    if (auto prefix = number_prefix(utf8_lossy(*name))) {
      if (auto match = find_numbered_track(kind_folder, *prefix)) path = std::move(*match);
    }
  }
  if (!is_regular_file_followed(path)) return Error{"Archivo no encontrado: " + path_text(requested)};

  const std::string read_prefix = "Error leyendo pista de audio " + path_text(path) + ": ";
  try {
    ReadOutcome read = run_blocking(app, [path] { return read_whole_file(path); }).get();
    if (!read.error.empty()) return Error{read_prefix + read.error};
    return std::move(read.bytes);
  } catch (...) {
    return Error{read_prefix + "background task failed"};
  }
}

}  // namespace cantorio::audio_pack
