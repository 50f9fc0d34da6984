/*
 * Creates a uniquely named folder for each object and deletes it in the destructor.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace cantorio::test {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp on Windows: a random name, created only if it is new.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("cantorio-test-" + std::to_string(random()));
    // False when the name already exists, which leaves path_ empty so that the loop draws another
    // number.
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder");
#else
  std::string tmpl = (std::filesystem::temp_directory_path() / "cantorio-test-XXXXXX").string();
  // Replaces the X's in tmpl itself, so tmpl then holds the real name.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, as a destructor must not.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace cantorio::test
