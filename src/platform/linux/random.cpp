// Random bytes from getrandom(2), which blocks only until the kernel's pool is first seeded.

#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace cantorio::platform {

bool random_bytes(void* data, std::size_t n) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::getrandom(bytes + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace cantorio::platform
