#pragma once
// Hands a command's raw bytes to the page without turning them into JSON: the reply
// carries a one-time token and the page fetches the bytes from the local origin's
// private path with it. Tokens are random, single-use, and expire when the page never
// comes for them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace cantorio::shell {

class ByteStore {
 public:
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
  using Clock = std::chrono::steady_clock;

  explicit ByteStore(Clock::duration lifetime = std::chrono::minutes(2));

  // Keeps `bytes` and returns the token that fetches them once. Any thread.
  std::string put(std::vector<std::uint8_t> bytes);

  // Takes the bytes of `token` out of the store; nullopt for an unknown, used or
  // expired token. Any thread.
  std::optional<Bytes> take(const std::string& token);

  std::size_t size() const;

 private:
  void drop_expired(Clock::time_point now);

  struct Item {
    Bytes bytes;
    Clock::time_point expires;
  };
  Clock::duration lifetime_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Item> items_;
};

}  // namespace cantorio::shell
