// The slow-down of wrong proofs without sockets: one waiting guess per address, the wait
// that doubles to its bound, the PIN budget shared by every address, and entries that go.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "network_share/penalties.h"

namespace {

using cantorio::network_share::Penalties;
using namespace std::chrono_literals;

const Penalties::Clock::time_point kStart = Penalties::Clock::time_point{} + 1000h;

TEST(Penalties, AnAddressWithAWaitingGuessIsToldToComeBackLater) {
  Penalties p;
  p.wrong("10.0.0.5", kStart);
  const auto first = p.take_turn("10.0.0.5", kStart, false);
  EXPECT_FALSE(first.try_later);
  EXPECT_EQ(first.wait, 1000ms);
  // A second socket of the same address in the same moment gets no wait of its own.
  EXPECT_TRUE(p.take_turn("10.0.0.5", kStart, false).try_later);
  // Another address is not held up by it.
  EXPECT_EQ(p.take_turn("10.0.0.6", kStart, false).wait, 0ms);
  p.released("10.0.0.5");
  EXPECT_FALSE(p.take_turn("10.0.0.5", kStart + 1s, false).try_later);
}

TEST(Penalties, EachWrongProofDoublesTheWaitUpToItsBound) {
  Penalties p;
  const std::chrono::milliseconds expected[] = {1000ms, 2000ms, 4000ms, 8000ms, 16000ms, 30000ms, 30000ms};
  auto now = kStart;
  for (const auto wait : expected) {
    p.wrong("10.0.0.5", now);
    const auto turn = p.take_turn("10.0.0.5", now, false);
    EXPECT_EQ(turn.wait, wait);
    p.released("10.0.0.5");
    now += turn.wait;
  }
  p.right("10.0.0.5", now, false);
  EXPECT_EQ(p.take_turn("10.0.0.5", now, false).wait, 0ms);
}

TEST(Penalties, PinGuessesShareOneBudgetAcrossAddresses) {
  Penalties p;
  // A burst from many addresses is judged at once, the next waits for a slot, and guesses
  // side by side queue up one interval apart instead of sharing one wait.
  for (int i = 0; i < Penalties::kPinGuessBurst; ++i) {
    EXPECT_EQ(p.take_turn("10.0.1." + std::to_string(i), kStart, true).wait, 0ms) << i;
  }
  EXPECT_EQ(p.take_turn("10.0.2.1", kStart, true).wait, Penalties::kPinGuessInterval);
  EXPECT_EQ(p.take_turn("10.0.2.2", kStart, true).wait, 2 * Penalties::kPinGuessInterval);
  // A view without a PIN's guess is not counted against it.
  EXPECT_EQ(p.take_turn("10.0.2.3", kStart, false).wait, 0ms);
  // A right PIN gives its slot back.
  p.right("10.0.1.0", kStart, true);
  EXPECT_EQ(p.take_turn("10.0.2.4", kStart, true).wait, 2 * Penalties::kPinGuessInterval);
}

TEST(Penalties, QuietAddressesAreForgottenAndTheTableIsBounded) {
  Penalties p;
  p.wrong("10.0.0.5", kStart);
  p.take_turn("10.0.0.9", kStart + Penalties::kFirstWrongProofWait + Penalties::kForgiveAfter + 1s, false);
  EXPECT_EQ(p.size(), 1U);  // only the address that just asked
  for (std::size_t i = 0; i < Penalties::kMaxEntries + 10; ++i) {
    p.wrong("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), kStart);
  }
  p.take_turn("10.2.0.1", kStart, false);
  EXPECT_LE(p.size(), Penalties::kMaxEntries);
}

}  // namespace
