#include "shell/page_events.h"

namespace cantorio::shell {

PageEventSink::PageEventSink(MainThreadPoster post) : post_(std::move(post)) {}

void PageEventSink::set_target(Target target) { target_ = std::move(target); }

void PageEventSink::emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept {
  try {
    bool schedule;
    {
      std::lock_guard lock(mutex_);
      schedule = queue_.empty();
      queue_.emplace_back(std::string(event), payload);
    }
    // One drain per non-empty queue: a drain takes everything queued so far, and the
    // next event schedules the next drain behind it.
    if (schedule) {
      std::weak_ptr<PageEventSink> weak = weak_from_this();
      post_([weak] {
        if (auto self = weak.lock()) self->drain();
      });
    }
  } catch (...) {
    // Sending is fire-and-forget.
  }
}

void PageEventSink::drain() {
  std::vector<std::pair<std::string, nlohmann::ordered_json>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  if (!target_) return;
  for (const auto& [event, payload] : batch) {
    try {
      target_(event, payload);
    } catch (...) {
    }
  }
}

}  // namespace cantorio::shell
