#pragma once
// The app window on Linux, for the tests of the app-window program: a Chromium-family
// browser's application window, and a file chooser program for the page's dialog.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_window/launcher.h"
#include "shell/bridge.h"

namespace cantorio {

// The browser started: the program CANTORIO_BROWSER names, or this one.
inline constexpr const char* kBrowserVar = "CANTORIO_BROWSER";
inline constexpr const char* kDefaultBrowser = "chromium";
// The file chooser started: the program CANTORIO_FILE_CHOOSER names, or this one.
inline constexpr const char* kFileChooserVar = "CANTORIO_FILE_CHOOSER";
inline constexpr const char* kDefaultFileChooser = "zenity";

// The browser's arguments after its name: --app, --user-data-dir, --window-size, then
// --disable-gpu when asked, then the extra arguments.
std::vector<std::string> browser_arguments(const shell::app_window::WindowRequest& request);

class BrowserWindowLauncher final : public shell::app_window::WindowLauncher {
 public:
  // Starts the browser and waits for it to end; its exit status, or 127 when it could not
  // be started, 128 + the signal that ended it.
  int run(const shell::app_window::WindowRequest& request) override;
};

// Runs the file chooser (zenity's arguments: --file-selection, --title, --file-filter,
// --multiple with "\n" between paths) and reads its answer: a path, several, or null when
// it was cancelled or could not run.
nlohmann::ordered_json choose_files_with_program(const shell::FileDialogOptions& options);

}  // namespace cantorio
