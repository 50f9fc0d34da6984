#pragma once
// The page's file-open dialog in the Windows program: the system's common item dialog,
// shown over the program's window.

#include <windows.h>

#include <nlohmann/json.hpp>

#include "shell/bridge.h"

namespace cantorio::windows {

// Blocks until the user answers: null when cancelled, a path (UTF-8), or an array of
// paths when `options.multiple`. `owner` (may be null) is the window it stays above.
nlohmann::ordered_json choose_files(const shell::FileDialogOptions& options, HWND owner);

}  // namespace cantorio::windows
