/*
 * Two tables of cases check the shell's decisions on where a page may navigate and which window
 * label may call which command. Each row holds the inputs and the one verdict expected, and the
 * loops print those inputs on failure, so the broken row is named in the output. The functions
 * take plain strings and a flag, so neither test sets up a window.
 */
#include <gtest/gtest.h>

#include "shell/navigation.h"
#include "shell/permissions.h"

namespace cantorio::shell {
namespace {

TEST(Navigation, Verdicts) {
  struct Case {
    const char* uri;
    bool user;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"app://localhost/", false, NavigationVerdict::kAllow},
      {"app://localhost", false, NavigationVerdict::kAllow},
      {"app://localhost/online/25?x=1#y", false, NavigationVerdict::kAllow},
      {"about:blank", false, NavigationVerdict::kAllow},
      {"about:srcdoc", false, NavigationVerdict::kAllow},
      // Another host, or a look-alike of the local origin, is another origin.
      {"app://localhost.evil.example/", true, NavigationVerdict::kBlock},
      {"app://other/", true, NavigationVerdict::kBlock},
      {"https://example.org/", true, NavigationVerdict::kOpenExternally},
      {"HTTP://example.org/", true, NavigationVerdict::kOpenExternally},
      {"https://example.org/", false, NavigationVerdict::kBlock},
      {"file:///etc/passwd", true, NavigationVerdict::kBlock},
      {"data:text/html,<h1>x</h1>", true, NavigationVerdict::kBlock},
      {"javascript:alert(1)", true, NavigationVerdict::kBlock},
      {"mailto:a@b.c", true, NavigationVerdict::kBlock},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_navigation(c.uri, c.user), c.verdict) << c.uri << " user=" << c.user;
  }
}

// The verdict depends on command and label together: plugin:dialog|open is allowed for main and
// refused for other. Both kUnknown rows use main, the label that has grants, so that verdict can
// only come from the command.
TEST(Permissions, MainWindowGrants) {
  using permissions::Verdict;
  struct Case {
    const char* command;
    const char* label;
    Verdict verdict;
  };
  const Case cases[] = {
      {"plugin:event|listen", "main", Verdict::kAllowed},
      {"plugin:event|unlisten", "main", Verdict::kAllowed},
      {"plugin:dialog|open", "main", Verdict::kAllowed},
      {"plugin:app|version", "main", Verdict::kAllowed},
      {"plugin:window|is_maximized", "main", Verdict::kAllowed},
      {"plugin:dialog|message", "main", Verdict::kNotAllowed},
      {"plugin:dialog|ask", "main", Verdict::kNotAllowed},
      {"plugin:dialog|confirm", "main", Verdict::kNotAllowed},
      {"plugin:dialog|save", "main", Verdict::kNotAllowed},
      {"plugin:window|set_title", "main", Verdict::kNotAllowed},
      {"plugin:window|set_size", "main", Verdict::kNotAllowed},
      {"plugin:window|close", "main", Verdict::kNotAllowed},
      {"plugin:projection|open", "main", Verdict::kAllowed},
      {"plugin:projection|close", "main", Verdict::kAllowed},
      {"plugin:projection|status", "main", Verdict::kAllowed},
      {"plugin:webview|print", "main", Verdict::kAllowed},
      {"plugin:webview|print", "projection", Verdict::kNotAllowed},
      // Another window label, the audience window's among them, is granted nothing.
      {"plugin:event|listen", "other", Verdict::kNotAllowed},
      {"plugin:dialog|open", "other", Verdict::kNotAllowed},
      {"plugin:event|listen", "projection", Verdict::kNotAllowed},
      {"plugin:projection|open", "projection", Verdict::kNotAllowed},
      {"plugin:app|version", "projection", Verdict::kNotAllowed},
      {"plugin:shell|open", "main", Verdict::kUnknown},
      {"plugin:fs|read_file", "main", Verdict::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(permissions::check(c.command, c.label), c.verdict) << c.command << " @" << c.label;
  }
  // This check takes the label alone, before any particular command is considered.
  EXPECT_TRUE(permissions::may_call_commands("main"));
  EXPECT_FALSE(permissions::may_call_commands("projection"));
  // Both texts are compared whole, so a change of wording fails here; the command appears in them
  // unaltered, prefix included.
  EXPECT_EQ(permissions::not_allowed_text("plugin:dialog|message"), "Command plugin:dialog|message not allowed");
  EXPECT_EQ(permissions::not_found_text("nope"), "Command nope not found");
}

}  // namespace
}  // namespace cantorio::shell
