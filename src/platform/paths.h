#pragma once
// Where the offline audio library and its neighbours live on this machine.
// The audio library only ever asks this interface; the platform layer answers it
// (XDG directories on Linux, known folders on Windows), and tests point it at
// temporary folders.

#include <filesystem>
#include <optional>
#include <string>

namespace cantorio {

// A resolved directory, or the resolver's error text when it cannot be resolved.
struct DirResult {
  std::optional<std::filesystem::path> path;
  std::string error;

  static DirResult ok(std::filesystem::path p) { return {std::move(p), {}}; }
  static DirResult fail(std::string e) { return {std::nullopt, std::move(e)}; }
  explicit operator bool() const { return path.has_value(); }
};

class Paths {
 public:
  virtual ~Paths() = default;
  // Per-user application data directory (the library's parent folder).
  virtual DirResult app_data_dir() const = 0;
  // Per-user local application data directory.
  virtual DirResult app_local_data_dir() const = 0;
  // The application's resource directory (next to the executable, or the installed package's folder).
  virtual DirResult resource_dir() const = 0;
  // The user's Downloads folder.
  virtual DirResult download_dir() const = 0;
};

}  // namespace cantorio
