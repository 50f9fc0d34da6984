// File name limits on Linux: pathconf's _PC_NAME_MAX of the folder, in bytes.

#include "platform/file_names.h"

#include <climits>

#include <unistd.h>

namespace cantorio {

FileNameLimit::FileNameLimit(const std::filesystem::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  max_ = limit > 0 ? static_cast<std::size_t>(limit) : static_cast<std::size_t>(NAME_MAX);
}

bool FileNameLimit::fits(std::string_view name) const { return name.size() <= max_; }

}  // namespace cantorio
