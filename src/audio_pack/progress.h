#pragma once
// The progress record sent as `audio-pack://progress` while a pack is downloaded or installed.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "audio_pack/context.h"

namespace cantorio::audio_pack {

inline constexpr std::string_view kProgressEvent = "audio-pack://progress";

struct PackProgress {
  std::string stage;  // "downloading", "extracting" or "done"
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
  std::string message;

  // Keys in this exact order: stage, processed, total, message.
  nlohmann::ordered_json to_json() const;
};

// Sends one progress record to every listener. Never fails: sending errors are swallowed.
void emit_progress(const AppContext& app, std::string_view stage, std::uint64_t processed, std::uint64_t total,
                   std::string_view message);

}  // namespace cantorio::audio_pack
