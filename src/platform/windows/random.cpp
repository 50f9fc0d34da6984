// Random bytes from the system's preferred generator (BCryptGenRandom).

#include "platform/random.h"

#include <windows.h>
// clang-format off: bcrypt.h needs windows.h first.
#include <bcrypt.h>
// clang-format on

#include <cstdint>

namespace cantorio::platform {

bool random_bytes(void* data, std::size_t n) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (n > 0) {
    const ULONG chunk = n > 0x10000000 ? 0x10000000 : static_cast<ULONG>(n);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    bytes += chunk;
    n -= chunk;
  }
  return true;
}

}  // namespace cantorio::platform
