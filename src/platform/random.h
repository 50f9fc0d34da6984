#pragma once
// Unpredictable bytes from the operating system's cryptographic source (getrandom on
// Linux, BCryptGenRandom on Windows), for the secrets a run hands out.

#include <cstddef>

namespace cantorio::platform {

// Fills `n` bytes; false when the system's source failed.
bool random_bytes(void* data, std::size_t n);

}  // namespace cantorio::platform
