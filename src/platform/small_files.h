#pragma once
// Small files the program keeps for itself (settings, copies, secrets), read and written
// whole on top of the file primitives: a read that neither waits on a pipe nor follows a
// link put in the file's place, and a write in one step, private to the user.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/outcome.h"

namespace cantorio::platform {

// The whole of `name` in `folder` when it is a regular file of at most `limit` bytes, or
// the errno value (EINVAL for what is not a regular file, EFBIG for one over the limit).
Outcome<std::string, int> read_small_regular_file(const std::filesystem::path& folder, const std::string& name,
                                                  std::size_t limit);

// Writes `text` as `file` through a temporary beside it, forced to disk and renamed over
// it, private to the user: 0 or the errno value. The temporary is removed on failure.
int write_private_file(const std::filesystem::path& file, const std::string& text);

}  // namespace cantorio::platform
