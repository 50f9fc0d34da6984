#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it
// when the object goes; shared by every suite.

#include <filesystem>
#include <string_view>

namespace cantorio::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

}  // namespace cantorio::test
