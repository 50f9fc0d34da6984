#include "audio_pack/text.h"

#include <cmath>
#include <cstdio>

#include "platform/files.h"

namespace cantorio::audio_pack {

std::string path_text(const std::filesystem::path& p) { return platform::path_to_utf8(p); }

std::string megabytes(std::uint64_t bytes) {
  // nearbyint follows the current rounding mode, which is round-half-to-even by default.
  const double mb = std::nearbyint(static_cast<double>(bytes) / 1048576.0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", mb);
  return buf;
}

std::string errno_text(int err) { return platform::error_text(err); }

}  // namespace cantorio::audio_pack
