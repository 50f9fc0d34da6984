/*
 * Holds the flag behind PackGuard; the atomic exchange lets just one of two simultaneous callers
 * win.
 */
#include "audio_pack/guard.h"

#include <atomic>

namespace cantorio::audio_pack {

namespace {
std::atomic<bool> g_pack_operation_running{false};
}

std::optional<PackGuard> PackGuard::try_acquire() {
  if (g_pack_operation_running.exchange(true)) return std::nullopt;
  return PackGuard{};
}

bool PackGuard::busy() { return g_pack_operation_running.load(); }

PackGuard::~PackGuard() {
  // A moved-from guard must not clear the flag its successor holds.
  if (owns_) g_pack_operation_running.store(false);
}

}  // namespace cantorio::audio_pack
