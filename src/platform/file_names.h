#pragma once
// How long a file name a folder can take. The limit belongs to the file system (and is
// counted in bytes on Linux, in UTF-16 units on Windows), so the platform layer answers.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace cantorio {

class FileNameLimit {
 public:
  // Asks the file system that holds `folder` once; a folder it cannot ask about gets the
  // system's general limit.
  explicit FileNameLimit(const std::filesystem::path& folder);

  // Whether a file named `name` (UTF-8) can be created directly in that folder.
  bool fits(std::string_view name) const;

 private:
  std::size_t max_;
};

}  // namespace cantorio
