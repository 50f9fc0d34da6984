#pragma once
// Where the offline audio library and its neighbours live on this machine.
// The audio library only ever asks this interface; the platform layer answers it
// (XDG directories on Linux, known folders on Windows), and tests point it at
// temporary folders.

#include <filesystem>

#include "base/outcome.h"

namespace cantorio {

// Each lookup answers with the directory, or the resolver's error text when it cannot be
// resolved.
class Paths {
 public:
  virtual ~Paths() = default;
  // Per-user application data directory (the library's parent folder).
  virtual Outcome<std::filesystem::path> app_data_dir() const = 0;
  // Per-user local application data directory.
  virtual Outcome<std::filesystem::path> app_local_data_dir() const = 0;
  // The application's resource directory (next to the executable, or the installed package's folder).
  virtual Outcome<std::filesystem::path> resource_dir() const = 0;
  // The user's Downloads folder.
  virtual Outcome<std::filesystem::path> download_dir() const = 0;
};

}  // namespace cantorio
