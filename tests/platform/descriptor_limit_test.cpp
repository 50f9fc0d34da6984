// The program's start-up raise of the soft limit on open descriptors.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/descriptor_limit.h"

TEST(DescriptorLimit, SoftLimitRaisedToTheHardOne) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const rlim_t hard = saved.rlim_max;
  if (hard != RLIM_INFINITY && hard <= 256) GTEST_SKIP() << "hard limit " << hard;
  const std::uint64_t expected = hard == RLIM_INFINITY ? cantorio::kMaxDescriptorLimit
                                                       : std::min<std::uint64_t>(hard, cantorio::kMaxDescriptorLimit);
  rlimit lowered = saved;
  lowered.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

  EXPECT_EQ(cantorio::raise_descriptor_limit(), expected);
  rlimit now{};
  getrlimit(RLIMIT_NOFILE, &now);
  EXPECT_EQ(now.rlim_cur, expected);
  EXPECT_EQ(now.rlim_max, hard) << "the hard limit stays";
  // Already there: nothing changes, and a soft limit above the cap is never lowered.
  EXPECT_EQ(cantorio::raise_descriptor_limit(), expected);
  setrlimit(RLIMIT_NOFILE, &saved);
}
