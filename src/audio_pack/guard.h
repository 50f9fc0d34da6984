#pragma once
// The pack operation guard: one process-wide flag, true while a download or an import
// runs. Not a lock: nobody waits on it; a second operation fails at once.

#include <optional>
#include <string_view>

namespace cantorio::audio_pack {

inline constexpr std::string_view kBusyMessage = "Ya hay una descarga o importacion de audios en curso.";

class PackGuard {
 public:
  // Takes the guard, or returns nothing when another operation holds it (which is then
  // left untouched: the flag belongs to the running operation).
  static std::optional<PackGuard> try_acquire();

  // Whether a download or import is running now.
  static bool busy();

  PackGuard(PackGuard&& other) noexcept : owns_(other.owns_) { other.owns_ = false; }
  PackGuard& operator=(PackGuard&&) = delete;
  PackGuard(const PackGuard&) = delete;
  PackGuard& operator=(const PackGuard&) = delete;
  ~PackGuard();  // releases the flag on every path that took it

 private:
  PackGuard() = default;
  bool owns_ = true;
};

}  // namespace cantorio::audio_pack
