/*
 * Checks when the GPU is turned off and when the browser arguments are written, first as a table
 * over given inputs, then through the real environment variables. The two answers are separate:
 * arguments are written only if the GPU goes off and the user has set none. Since the environment
 * belongs to the whole process, the fixture clears the three variables around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/rendering_mode.h"

namespace cantorio {
namespace {

// Rows fill these fields by position, so their order matters. The first two flags are inputs
// saying that a variable is present, not what it holds; the last two are the expected answers.
struct Case {
  const char* name;
  std::optional<std::string> session;
  bool disable_gpu;
  bool browser_args;
  bool gpu_off;
  bool write_args;
};

TEST(RenderingMode, DecisionTable) {
  // The non-ASCII name is split into two literals because a hex escape takes in every hex digit
  // after it, so the d of "dp" would become part of \x95.
  const Case cases[] = {
      {"rdp session", "RDP-Tcp#3", false, false, true, true},
      {"rdp lower case", "rdp-tcp#0", false, false, true, true},
      {"rdp anywhere in the name", "X-RDP", false, false, true, true},
      {"exactly RDP", "RDP", false, false, true, true},
      {"console with switch 0", "Console", true, false, true, true},
      {"console with empty switch", "Console", true, false, true, true},
      {"nothing set", std::nullopt, false, false, false, false},
      {"console, args set by user", "Console", false, true, false, false},
      {"remote, args already set", "RDP-Tcp#3", false, true, true, false},
      {"switch, args already set", std::nullopt, true, true, true, false},
      {"RD-P is not remote", "RD-P", false, false, false, false},
      {"two letters", "RD", false, false, false, false},
      {"empty name", "", false, false, false, false},
      {"non-ASCII letters stay as they are",
       "\xC5\x95"
       "dp",
       false, false, false, false},
      {"not valid UTF-8 counts as empty", "RDP\xFF", false, false, false, false},
      {"not valid UTF-8 with switch", "RDP\xFF", true, false, true, true},
  };
  for (const auto& c : cases) {
    RenderingEnv env{c.session, c.disable_gpu, c.browser_args};
    const RenderingDecision d = decide_rendering_mode(env);
    EXPECT_EQ(d.gpu_off, c.gpu_off) << c.name;
    EXPECT_EQ(d.set_browser_arguments, c.write_args) << c.name;
  }
}

// The decision applied to the real process environment.
class RenderingEnvTest : public ::testing::Test {
 protected:
  // Clearing beforehand keeps variables inherited from the developer's own session out of the
  // result; clearing afterwards keeps them from later tests.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    unsetenv(kSessionNameVar);
    unsetenv(kDisableGpuVar);
    unsetenv(kBrowserArgumentsVar);
  }
  // Unset gives nullopt and set but empty gives "", a difference the tests below rely on.
  static std::optional<std::string> args() {
    const char* v = std::getenv(kBrowserArgumentsVar);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
};

TEST_F(RenderingEnvTest, RemoteSessionWritesDisableGpu) {
  setenv(kSessionNameVar, "RDP-Tcp#3", 1);
  EXPECT_TRUE(apply_rendering_mode().gpu_off);
  EXPECT_EQ(args(), "--disable-gpu");
}

TEST_F(RenderingEnvTest, SwitchWithValueZeroStillTurnsGpuOff) {
  setenv(kSessionNameVar, "Console", 1);
  // Presence is what counts, so "0" does not mean off.
  setenv(kDisableGpuVar, "0", 1);
  EXPECT_TRUE(apply_rendering_mode().gpu_off);
  EXPECT_EQ(args(), "--disable-gpu");
}

TEST_F(RenderingEnvTest, UsersOwnSwitchesWin) {
  setenv(kSessionNameVar, "RDP-Tcp#3", 1);
  setenv(kBrowserArgumentsVar, "--enable-features=Foo", 1);
  EXPECT_TRUE(apply_rendering_mode().gpu_off);
  EXPECT_EQ(args(), "--enable-features=Foo");
  // An empty value still counts as the user's own. The session is still RDP-Tcp#3 here, so without
  // that rule "--disable-gpu" would be written over it.
  setenv(kBrowserArgumentsVar, "", 1);
  apply_rendering_mode();
  EXPECT_EQ(args(), "");
}

TEST_F(RenderingEnvTest, NothingWrittenWhenGpuStaysOn) {
  EXPECT_FALSE(apply_rendering_mode().gpu_off);
  EXPECT_EQ(args(), std::nullopt);
  // Second half: with a local session the GPU stays on, and arguments already present must come
  // through unchanged.
  setenv(kSessionNameVar, "Console", 1);
  setenv(kBrowserArgumentsVar, "--foo", 1);
  EXPECT_FALSE(apply_rendering_mode().gpu_off);
  EXPECT_EQ(args(), "--foo");
}

}  // namespace
}  // namespace cantorio
