#pragma once
// The event sink of the desktop shell. Commands emit from their worker threads; every
// event goes into one queue that is drained on the main thread, in order, and handed
// to the page's listeners there. Events for which the page has no listener when they
// are drained are dropped: there is no backlog.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio_pack/event_sink.h"

namespace cantorio::shell {

// Runs a function on the main thread, later or at once, keeping the order of calls.
using MainThreadPoster = std::function<void(std::function<void()>)>;

class PageEventSink : public EventSink, public std::enable_shared_from_this<PageEventSink> {
 public:
  using Target = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

  explicit PageEventSink(MainThreadPoster post);

  // Where drained events go. Set on the main thread before any command runs.
  void set_target(Target target);

  void emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept override;

 private:
  void drain();

  MainThreadPoster post_;
  Target target_;  // main thread only
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> queue_;
};

}  // namespace cantorio::shell
