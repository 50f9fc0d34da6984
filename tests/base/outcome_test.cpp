// The program's one result type: a value or the reason there is none, never mistaken for
// each other, also when both are texts.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/outcome.h"

using cantorio::Done;
using cantorio::Failure;
using cantorio::Outcome;

namespace {

// A text that is the value, or a text that is the reason: the shape of a track's address.
Outcome<std::string> address(bool found) {
  if (!found) return Failure{"Servidor de pistas no disponible"};
  return std::string("http://127.0.0.1:1/t/cantado/001.mp3");
}

Outcome<std::vector<int>, int> listing(int error) {
  if (error != 0) return Failure{error};
  return std::vector<int>{1, 2, 3};
}

}  // namespace

TEST(Outcome, TellsAValueFromAReasonOfTheSameType) {
  const auto found = address(true);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value(), "http://127.0.0.1:1/t/cantado/001.mp3");
  EXPECT_EQ(found.error(), "") << "a success has no reason to show";

  const auto missing = address(false);
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Servidor de pistas no disponible");
  EXPECT_THROW((void)missing.value(), std::bad_variant_access) << "no value is made up for a failure";
}

TEST(Outcome, CarriesACodeAsTheReason) {
  const auto refused = listing(EACCES);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), EACCES);

  auto listed = listing(0);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed.error(), 0) << "0 where no errno value applies";
  EXPECT_EQ(listed->size(), 3u);
  const std::vector<int> taken = std::move(listed).value();
  EXPECT_EQ(taken, (std::vector<int>{1, 2, 3}));
}

TEST(Outcome, DoneIsASuccessWithoutValue) {
  Outcome<Done> saved = Done{};
  EXPECT_TRUE(saved.ok());
  saved = Failure{std::string("No se pudieron guardar los ajustes de la red")};
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "No se pudieron guardar los ajustes de la red");
}
