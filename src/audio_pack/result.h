#pragma once
// The outcome of a library operation: a value, or the Spanish message the page shows.

#include <string>
#include <utility>
#include <variant>

namespace cantorio::audio_pack {

struct Error {
  std::string message;
};

// Success without a value.
struct Ok {};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error e) : v_(std::move(e)) {}      // NOLINT: implicit on purpose

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  const std::string& error() const { return std::get<Error>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

}  // namespace cantorio::audio_pack
