#pragma once
// Which shell facilities a window's page may call. The program's own commands carry
// no entries here: any page of the main window may call them, and no page of another
// window. Shell facilities are named "plugin:<area>|<call>"; the page uses event
// listening, the file-open dialog and the projection's audience window, and nothing that
// changes its own window or opens a message, ask, confirm or save dialog is granted. The
// audience window's page ("projection") is granted nothing.

#include <string>
#include <string_view>

namespace cantorio::permissions {

enum class Verdict {
  kAllowed,
  kNotAllowed,  // a facility of the shell that this window is not granted
  kUnknown,     // no shell facility of that name
};

// True for names in the shell's facility namespace ("plugin:...").
bool is_shell_facility(std::string_view command);

Verdict check(std::string_view command, std::string_view window_label);

// Whether the page of that window may call the program's own commands.
bool may_call_commands(std::string_view window_label);

// Rejection texts of the shell.
std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace cantorio::permissions
