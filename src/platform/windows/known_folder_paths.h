#pragma once
// Per-user folders on Windows, from the known-folder interface: the roaming and the local
// application data folders joined with the application identifier, the user's Downloads,
// and the executable's own folder for the resources.

#include <filesystem>
#include <optional>

#include "platform/paths.h"

namespace cantorio {

class KnownFolderPaths final : public Paths {
 public:
  // `resource_dir` replaces the executable's folder.
  explicit KnownFolderPaths(std::optional<std::filesystem::path> resource_dir = std::nullopt);

  // FOLDERID_RoamingAppData joined with the application identifier.
  Outcome<std::filesystem::path> app_data_dir() const override;
  // FOLDERID_LocalAppData joined with the application identifier.
  Outcome<std::filesystem::path> app_local_data_dir() const override;
  // The folder of the running executable, unless replaced.
  Outcome<std::filesystem::path> resource_dir() const override;
  // FOLDERID_Downloads.
  Outcome<std::filesystem::path> download_dir() const override;

 private:
  std::optional<std::filesystem::path> resource_dir_;
};

}  // namespace cantorio
