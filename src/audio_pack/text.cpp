#include "audio_pack/text.h"

#include <cmath>
#include <cstdio>
#include <system_error>

namespace cantorio::audio_pack {

std::string path_text(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

std::string megabytes(std::uint64_t bytes) {
  // nearbyint follows the current rounding mode, which is round-half-to-even by default.
  const double mb = std::nearbyint(static_cast<double>(bytes) / 1048576.0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", mb);
  return buf;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace cantorio::audio_pack
