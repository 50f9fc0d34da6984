/*
 * Settles by exact name what a window's page may reach, from one constant table and the window's
 * label. Since nothing is stored between calls, the functions can be called in any order. A name
 * found in the table is allowed or refused according to its row and the label, while a name
 * outside it comes back as unknown. The two text builders give the words for these two kinds of
 * rejection, and the program's own commands are judged by label alone.
 */
#include "shell/permissions.h"

#include <array>

namespace cantorio::permissions {
namespace {

// A row with false still matters: it makes the answer kNotAllowed, where a missing row would make
// it kUnknown.
struct Facility {
  std::string_view name;
  bool granted_to_main;
};

// Every facility the shell knows. Granted: read-only queries, events, the file-open
// dialog, maximize-or-restore (as a double click on a title bar does), the
// projection's audience window (open on a monitor, close, status) and printing the page
// (through the print dialog, as the page's own print would).
constexpr std::array kFacilities{
    Facility{"plugin:app|name", true},
    Facility{"plugin:app|version", true},
    Facility{"plugin:app|identifier", true},
    Facility{"plugin:event|listen", true},
    Facility{"plugin:event|unlisten", true},
    Facility{"plugin:event|emit", true},
    Facility{"plugin:window|title", true},
    Facility{"plugin:window|inner_size", true},
    Facility{"plugin:window|outer_size", true},
    Facility{"plugin:window|scale_factor", true},
    Facility{"plugin:window|is_maximized", true},
    Facility{"plugin:window|is_fullscreen", true},
    Facility{"plugin:window|is_focused", true},
    Facility{"plugin:window|is_visible", true},
    Facility{"plugin:window|internal_toggle_maximize", true},
    Facility{"plugin:dialog|open", true},
    Facility{"plugin:projection|status", true},
    Facility{"plugin:projection|open", true},
    Facility{"plugin:projection|close", true},
    Facility{"plugin:webview|print", true},
    // Known but refused.
    Facility{"plugin:dialog|save", false},
    Facility{"plugin:dialog|message", false},
    Facility{"plugin:dialog|ask", false},
    Facility{"plugin:dialog|confirm", false},
    Facility{"plugin:window|close", false},
    Facility{"plugin:window|destroy", false},
    Facility{"plugin:window|set_title", false},
    Facility{"plugin:window|set_size", false},
    Facility{"plugin:window|set_min_size", false},
    Facility{"plugin:window|set_max_size", false},
    Facility{"plugin:window|set_position", false},
    Facility{"plugin:window|set_fullscreen", false},
    Facility{"plugin:window|set_resizable", false},
    Facility{"plugin:window|set_decorations", false},
    Facility{"plugin:window|set_always_on_top", false},
    Facility{"plugin:window|set_focus", false},
    Facility{"plugin:window|set_icon", false},
    Facility{"plugin:window|maximize", false},
    Facility{"plugin:window|unmaximize", false},
    Facility{"plugin:window|toggle_maximize", false},
    Facility{"plugin:window|minimize", false},
    Facility{"plugin:window|unminimize", false},
    Facility{"plugin:window|show", false},
    Facility{"plugin:window|hide", false},
    Facility{"plugin:window|center", false},
    Facility{"plugin:window|start_dragging", false},
    Facility{"plugin:webview|create_webview_window", false},
    Facility{"plugin:webview|set_webview_zoom", false},
};

}  // namespace

// Looks at the prefix alone, so "plugin:app|nothing" is true here although check finds no row for
// it and answers kUnknown.
bool is_shell_facility(std::string_view command) { return command.starts_with("plugin:"); }

// The label must match exactly: an empty one or "Main" is refused.
bool may_call_commands(std::string_view window_label) { return window_label == "main"; }

// The first row of that name decides. "plugin:dialog|save" from "main" meets a false row and gives
// kNotAllowed; "plugin:app|name" gives kAllowed from "main" but kNotAllowed from "projection".
Verdict check(std::string_view command, std::string_view window_label) {
  for (const auto& f : kFacilities) {
    if (f.name == command) {
      return f.granted_to_main && window_label == "main" ? Verdict::kAllowed : Verdict::kNotAllowed;
    }
  }
  // One of the program's own commands ends here too, as the table holds only shell facilities.
  return Verdict::kUnknown;
}

// The view is copied into a std::string so that it can be joined to the literals.
std::string not_allowed_text(std::string_view command) { return "Command " + std::string(command) + " not allowed"; }

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

}  // namespace cantorio::permissions
