#pragma once
// The slow-down of wrong proofs on the network share: per address, a count of wrong proofs
// whose wait doubles, one guess waiting at a time, and a budget of PIN guesses shared by
// every address. Each guess takes its turn when it is made, so guesses sent side by side
// queue up instead of sharing one wait. Entries expire, and the table is bounded. Pure:
// the caller gives the clock and holds the lock.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace cantorio::network_share {

class Penalties {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kFirstWrongProofWait{1000};
  static constexpr std::chrono::milliseconds kLongestWrongProofWait{30000};
  // An address quiet this long after its last wait is forgiven, and the table keeps at
  // most this many addresses.
  static constexpr std::chrono::minutes kForgiveAfter{10};
  static constexpr std::size_t kMaxEntries = 4096;
  // PIN guesses from all addresses together: this many at once, then one per interval.
  static constexpr int kPinGuessBurst = 20;
  static constexpr std::chrono::milliseconds kPinGuessInterval{15000};

  // What a guess made now does: come back later (a guess of its address still waits), or
  // wait this long (none: judged at once) and then be judged.
  struct Turn {
    bool try_later = false;
    std::chrono::milliseconds wait{0};
  };
  Turn take_turn(const std::string& address, Clock::time_point now, bool pin_guess);
  // The waiting guess of an address is being judged (or its socket went: it stays spent).
  void released(const std::string& address);
  // A right proof forgives its address; a right PIN gives its slot back, so the musicians
  // do not use up the budget.
  void right(const std::string& address, Clock::time_point now, bool pin_guess);
  // A wrong proof: the address's next guess waits twice as long as its last, up to a bound.
  void wrong(const std::string& address, Clock::time_point now);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    int wrong = 0;
    Clock::time_point next_allowed{};
    bool pending = false;
  };
  // Forgets addresses quiet for a while, and the oldest past the table's bound.
  void prune(Clock::time_point now);

  std::map<std::string, Entry> entries_;  // by address
  // The moment from which PIN guesses are over their common budget (a GCRA's theoretical
  // arrival time): each guess takes its slot when it is made, not when it is judged.
  Clock::time_point pin_guesses_full_{};
};

}  // namespace cantorio::network_share
