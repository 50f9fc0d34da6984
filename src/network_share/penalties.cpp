// The guess budget and the expiring penalties of wrong proofs.
#include "network_share/penalties.h"

#include <algorithm>

namespace cantorio::network_share {

// The order matters: pruning comes first, so the reference taken next cannot be evicted, and an
// address with a guess already waiting is turned away before the shared PIN budget is charged.
Penalties::Turn Penalties::take_turn(const std::string& address, Clock::time_point now, bool pin_guess) {
  prune(now);
  Entry& e = entries_[address];
  if (e.pending) return Turn{true, {}};
  auto start = std::max(now, e.next_allowed);
  if (pin_guess) {
    const auto full = std::max(pin_guesses_full_, now);
    // With an idle budget, 20 guesses at one instant all start now and push the full moment to now
    // + 300 s; the 21st starts at 300 - 285 = 15 s.
    start = std::max(start, full - (kPinGuessBurst - 1) * kPinGuessInterval);
    pin_guesses_full_ = std::max(full, start) + kPinGuessInterval;
  }
  // Rounded up, so a guess is never judged before its start.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(start - now);
  if (wait.count() <= 0) return Turn{false, {}};
  e.pending = true;
  return Turn{false, wait};
}

void Penalties::released(const std::string& address) {
  if (const auto it = entries_.find(address); it != entries_.end()) it->second.pending = false;
}

void Penalties::right(const std::string& address, Clock::time_point now, bool pin_guess) {
  entries_.erase(address);
  if (pin_guess) pin_guesses_full_ = std::max(now, pin_guesses_full_ - kPinGuessInterval);
}

void Penalties::wrong(const std::string& address, Clock::time_point now) {
  Entry& e = entries_[address];
  ++e.wrong;
  auto wait = kFirstWrongProofWait;
  // Waits run 1, 2, 4, 8, 16, then 30 s; stopping at the bound keeps a large count from
  // overflowing.
  for (int i = 1; i < e.wrong && wait < kLongestWrongProofWait; ++i) wait *= 2;
  e.next_allowed = now + std::min(wait, kLongestWrongProofWait);
}

void Penalties::prune(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& entry) {
    return !entry.second.pending && now > entry.second.next_allowed + kForgiveAfter;
  });
  // `>=` leaves room for the entry take_turn is about to add. Waiting entries are skipped, as
  // dropping one would lose its pending mark.
  while (entries_.size() >= kMaxEntries) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (!it->second.pending && (oldest == entries_.end() || it->second.next_allowed < oldest->second.next_allowed)) {
        oldest = it;
      }
    }
    if (oldest == entries_.end()) break;
    entries_.erase(oldest);
  }
}

}  // namespace cantorio::network_share
