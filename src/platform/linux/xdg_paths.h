#pragma once
// Per-user folders on Linux, after the XDG base-directory and user-directory rules.
// Everything is resolved from the environment on each call, so a changed HOME or XDG
// variable takes effect at once (tests rely on that).

#include <filesystem>
#include <optional>

#include "base/identity.h"
#include "platform/paths.h"

namespace cantorio {

inline constexpr std::string_view kAppIdentifier = identity::kIdentifier;

// The resource directory of the program whose executable is `exe`: the executable's own
// folder, except in the installed layout <prefix>/lib/cantorio/cantorio, where the
// executable itself takes the name a "cantorio" library folder beside it would need; the
// installed program's resources then live in <prefix>/share/cantorio.
std::filesystem::path resource_dir_for_executable(const std::filesystem::path& exe);

class XdgPaths final : public Paths {
 public:
  // `resource_dir` replaces the executable's folder, for an installed package that keeps
  // its resources elsewhere.
  explicit XdgPaths(std::optional<std::filesystem::path> resource_dir = std::nullopt);

  // $XDG_DATA_HOME (or ~/.local/share) joined with the application identifier.
  Outcome<std::filesystem::path> app_data_dir() const override;
  // The same folder: Linux has no separate local data directory.
  Outcome<std::filesystem::path> app_local_data_dir() const override;
  // resource_dir_for_executable() of the running executable, unless replaced.
  Outcome<std::filesystem::path> resource_dir() const override;
  // $XDG_DOWNLOAD_DIR, else the XDG_DOWNLOAD_DIR entry of user-dirs.dirs, else ~/Downloads.
  Outcome<std::filesystem::path> download_dir() const override;

 private:
  std::optional<std::filesystem::path> resource_dir_;
};

}  // namespace cantorio
