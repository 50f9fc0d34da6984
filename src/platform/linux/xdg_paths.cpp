/*
 * Resolves the data, download and resource folders by trying sources in order: an absolute path in
 * the environment, then one under the home directory, with the user-dirs file in between for
 * downloads. A source that is unset or unusable gives an empty optional, so the next one can
 * answer. The folders returned are neither created nor checked for existence. The resource folder
 * comes from the running executable's link, unless the constructor was given one, which is the
 * only state kept.
 */
#include "platform/linux/xdg_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace cantorio {

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // relative values are ignored, as XDG says
  return p;
}

std::optional<fs::path> home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  // No HOME: the account's home from the user database.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() gives -1 when the system states no size, hence the fallback.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with `found` null, so both are tested. pw_dir points into
  // `buf`, so the path must be built before returning.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

Outcome<std::filesystem::path> data_home_joined() {
  if (auto d = absolute_env("XDG_DATA_HOME")) return *d / kAppIdentifier;
  auto home = home_dir();
  if (!home) return Failure{"no se encontro la carpeta personal (HOME no esta definido)"};
  return *home / ".local" / "share" / kAppIdentifier;
}

// The XDG_DOWNLOAD_DIR line of user-dirs.dirs: "$HOME/Downloads" or "/absolute/path".
std::optional<fs::path> download_dir_from_user_dirs(const fs::path& home) {
  fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  if (!in) return std::nullopt;
  // Each later valid entry overwrites this one, so the last wins; a malformed line leaves the
  // earlier result alone.
  std::optional<fs::path> result;
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=";
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) {
      std::string rest = value.substr(5);
      // Refuses names that merely begin alike, such as "$HOMEX/a".
      if (!rest.empty() && rest.front() != '/') continue;
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      // "$HOME/Downloads" leaves "Downloads" here. With its slash kept, operator/ would take it as
      // absolute and drop `home`.
      result = rest.empty() ? home : home / rest;
    } else if (!value.empty() && value.front() == '/') {
      result = fs::path(value);
    }
  }
  return result;
}

}  // namespace

fs::path resource_dir_for_executable(const fs::path& exe) {
  fs::path dir = exe.parent_path();
  const fs::path lib = dir.parent_path();
  const fs::path lib_name = lib.filename();
  // /usr/lib/cantorio/cantorio gives /usr/share/cantorio, while /opt/app/cantorio gives /opt/app.
  if (dir.filename() == "cantorio" && (lib_name == "lib" || lib_name == "lib64" || lib_name == "libexec")) {
    return lib.parent_path() / "share" / "cantorio";
  }
  return dir;
}

XdgPaths::XdgPaths(std::optional<fs::path> resource_dir) : resource_dir_(std::move(resource_dir)) {}

Outcome<std::filesystem::path> XdgPaths::app_data_dir() const { return data_home_joined(); }

Outcome<std::filesystem::path> XdgPaths::app_local_data_dir() const { return data_home_joined(); }

Outcome<std::filesystem::path> XdgPaths::resource_dir() const {
  if (resource_dir_) return *resource_dir_;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Failure{"no se pudo leer /proc/self/exe: " + ec.message()};
  return resource_dir_for_executable(exe);
}

Outcome<std::filesystem::path> XdgPaths::download_dir() const {
  // Asked before the home directory, so an absolute value works even when no home can be found.
  if (auto d = absolute_env("XDG_DOWNLOAD_DIR")) return *d;
  auto home = home_dir();
  if (!home) return Failure{"no se encontro la carpeta personal (HOME no esta definido)"};
  if (auto d = download_dir_from_user_dirs(*home)) return *d;
  return *home / "Downloads";
}

}  // namespace cantorio
