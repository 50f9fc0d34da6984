/*
 * Keeps bytes_ equal to the queued texts plus the latest slot, so the bounds are checked before
 * anything is stored.
 */
#include "http_server/outbox.h"

#include <utility>

namespace cantorio::http_server {

bool Outbox::fits(std::size_t messages, std::size_t bytes) const {
  // The count includes the new message, so 1 means nothing else stays in the box.
  if (messages <= 1) return true;
  return messages <= max_messages_ && bytes <= max_bytes_;
}

bool Outbox::push(std::string text) {
  const std::size_t messages = queue_.size() + (latest_ ? 1 : 0) + 1;
  if (!fits(messages, bytes_ + text.size())) {
    clear();
    return false;
  }
  bytes_ += text.size();
  queue_.push_back(std::move(text));
  return true;
}

bool Outbox::put_latest(std::string text) {
  const std::size_t replaced = latest_ ? latest_->size() : 0;
  const std::size_t messages = queue_.size() + 1;
  // Holding 100 bytes, 40 of them in the slot, a new 50 is checked as 110.
  if (!fits(messages, bytes_ - replaced + text.size())) {
    clear();
    return false;
  }
  bytes_ = bytes_ - replaced + text.size();
  latest_ = std::move(text);
  return true;
}

std::optional<std::string> Outbox::take() {
  std::optional<std::string> next;
  if (!queue_.empty()) {
    next = std::move(queue_.front());
    queue_.pop_front();
  } else if (latest_) {
    next = std::move(latest_);
    // A moved-from optional still holds a value; without the reset, the next take would return a
    // leftover string.
    latest_.reset();
  }
  if (next) bytes_ -= next->size();
  return next;
}

void Outbox::clear() {
  // A deque keeps its blocks after clear(); a fresh one gives them back.
  std::deque<std::string>().swap(queue_);
  latest_.reset();
  bytes_ = 0;
}

}  // namespace cantorio::http_server
