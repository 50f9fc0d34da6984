/*
 * Parks byte buffers under random tokens until they are collected once or run out of time. put and
 * take both sweep out expired items under the one mutex before they touch the map. No timer does
 * this, so an expired buffer keeps its memory, and still counts in size, until the next put or
 * take.
 */
#include "shell/byte_store.h"

#include <random>

namespace cantorio::shell {
namespace {

std::string random_token() {
  // 128 bits from the system's random source, as hex.
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string token;
  token.reserve(32);
  for (int i = 0; i < 4; ++i) {
    std::uint32_t v = rd();
    for (int k = 0; k < 8; ++k) {
      token.push_back(hex[v & 0xF]);
      v >>= 4;
    }
  }
  return token;
}

}  // namespace

ByteStore::ByteStore(Clock::duration lifetime) : lifetime_(lifetime) {}

std::string ByteStore::put(std::vector<std::uint8_t> bytes) {
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  drop_expired(now);
  std::string token;
  // Draws again on a collision: emplace would leave the older item in place and drop the new
  // bytes, while the caller got a token for the older ones.
  do {
    token = random_token();
  } while (items_.count(token) != 0);
  items_.emplace(token, Item{std::move(shared), now + lifetime_});
  return token;
}

std::optional<ByteStore::Bytes> ByteStore::take(const std::string& token) {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  drop_expired(now);
  const auto it = items_.find(token);
  if (it == items_.end()) return std::nullopt;
  Bytes bytes = std::move(it->second.bytes);
  items_.erase(it);
  return bytes;
}

std::size_t ByteStore::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void ByteStore::drop_expired(Clock::time_point now) {
  for (auto it = items_.begin(); it != items_.end();) {
    it = it->second.expires <= now ? items_.erase(it) : std::next(it);
  }
}

}  // namespace cantorio::shell
