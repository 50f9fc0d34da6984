#pragma once
// What one WebSocket still has to send: messages in the order queued, then one latest-only
// message that a newer one replaces. Bounded in messages and in bytes, so a peer that
// never reads cannot make the program hold more than the bound for it; a push that would
// pass the bound empties the box and says so, and the socket is then closed.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace cantorio::http_server {

class Outbox {
 public:
  Outbox(std::size_t max_messages, std::size_t max_bytes) : max_messages_(max_messages), max_bytes_(max_bytes) {}

  // Queues one message; false (and the box emptied) when it would pass the bound. A
  // message alone in an empty box is always taken, however long.
  bool push(std::string text);
  // Puts a message in the latest-only slot, replacing one not yet taken; the same bound.
  bool put_latest(std::string text);
  // The next message to write: the oldest queued, else the latest-only one.
  std::optional<std::string> take();

  bool empty() const { return queue_.empty() && !latest_; }
  // Bytes held now, the latest-only slot included.
  std::size_t bytes() const { return bytes_; }
  // Drops everything and gives its memory back.
  void clear();

 private:
  bool fits(std::size_t messages, std::size_t bytes) const;

  std::size_t max_messages_;
  std::size_t max_bytes_;
  std::deque<std::string> queue_;
  std::optional<std::string> latest_;
  std::size_t bytes_ = 0;
};

}  // namespace cantorio::http_server
