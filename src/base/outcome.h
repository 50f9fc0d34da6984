#pragma once
// The one shape of an operation's result in the program: its value, or why there is none.
// The reason is the text a person or a page reads (the default), or a code the caller
// decides on (an errno value from the file primitives). Commands, the bridge, the network
// share, the offline library and the platform's lookups all answer with it.
//
//   Outcome<Status> status(...) {
//     if (broken) return Failure{"No se pudo ..."};
//     return Status{...};
//   }

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace cantorio {

// Why an operation gave no value.
template <class E = std::string>
struct Failure {
  E error;
};
template <class E>
Failure(E) -> Failure<E>;
Failure(const char*)->Failure<std::string>;

// The value of an operation that succeeds without producing anything.
struct Done {};

template <class T, class E = std::string>
class Outcome {
 public:
  using value_type = T;
  using error_type = E;

  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}               // NOLINT: implicit on purpose
  Outcome(Failure<E> failure) : v_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT: implicit on purpose
  // A failure whose reason converts to E (a literal for a text).
  template <class F>
  requires(std::is_constructible_v<E, F&&> && !std::is_same_v<std::decay_t<F>, E>)
      Outcome(Failure<F> failure)  // NOLINT: implicit on purpose
      : v_(std::in_place_index<1>, Failure<E>{E(std::move(failure.error))}) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // The value; only when ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The reason; an empty one (E{}) when ok(), so that a message may always show it.
  const E& error() const {
    static const E none{};
    return ok() ? none : std::get<1>(v_).error;
  }

 private:
  std::variant<T, Failure<E>> v_;
};

}  // namespace cantorio
