#pragma once
// The app-window program, the same on every system: the desktop program's core (the
// library, its commands, the track rules) served by the bridge host to a browser
// engine's application window, which a system's launcher opens. The program ends when
// that window closes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "shell/app_window/bridge_host.h"
#include "shell/app_window/launcher.h"

namespace cantorio {

struct AppWindowOptions {
  std::shared_ptr<const Paths> paths;  // the user's folders
  // The engine's profile folder; empty: "app-window" in the local application-data folder.
  std::filesystem::path profile_dir;
  bool disable_gpu = false;                     // the rendering-mode decision
  std::vector<std::string> extra_args;          // passed on to the engine as they are
  shell::app_window::FileChooser choose_files;  // the page's file dialog; empty: none
  // The loopback port tried first, so the page's origin (and what it stores) stays the
  // same from run to run; 0: kAppWindowPort.
  std::uint16_t preferred_port = 0;
};

// The port the app window's server tries first.
inline constexpr std::uint16_t kAppWindowPort = 47613;

// Starts the bridge host with the program's commands, has `launcher` open the window on
// its address, and when the window has closed ends the process with the launcher's
// status (commands still running are abandoned, as in the desktop program: the library
// writes every file under a temporary name first). Fatal start-up errors end it too.
[[noreturn]] void run_app_window(shell::app_window::WindowLauncher& launcher, AppWindowOptions options);

}  // namespace cantorio
