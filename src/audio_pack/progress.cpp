/*
 * Turns one progress step into a JSON record, with its keys in insertion order, and hands it to
 * the application's event sink.
 */
#include "audio_pack/progress.h"

namespace cantorio::audio_pack {

nlohmann::ordered_json PackProgress::to_json() const {
  nlohmann::ordered_json j;
  j["stage"] = stage;
  j["processed"] = processed;
  j["total"] = total;
  j["message"] = message;
  return j;
}

void emit_progress(const AppContext& app, std::string_view stage, std::uint64_t processed, std::uint64_t total,
                   std::string_view message) {
  if (!app.events) return;
  try {
    // Copied inside the try, so a failed string allocation is swallowed too.
    const PackProgress p{std::string(stage), processed, total, std::string(message)};
    app.events->emit(kProgressEvent, p.to_json());
  } catch (...) {
    // Progress is fire-and-forget; it never fails the operation that reports it.
  }
}

}  // namespace cantorio::audio_pack
