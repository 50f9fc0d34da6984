#pragma once
// How the app window is opened: a browser engine showing the program's local address
// as an application window (no address bar, its own profile), one implementation per
// system. The program ends when the window it asked for has closed.

#include <filesystem>
#include <string>
#include <vector>

namespace cantorio::shell::app_window {

struct WindowRequest {
  std::string address;                // the bridge host's window address, token in its fragment
  std::filesystem::path profile_dir;  // the engine's own profile folder (--user-data-dir)
  int width = 1280, height = 720;
  bool disable_gpu = false;
  std::vector<std::string> extra_args;  // passed on to the engine as they are
};

class WindowLauncher {
 public:
  virtual ~WindowLauncher() = default;
  // Opens the window and blocks until it closes; returns the engine's exit status.
  virtual int run(const WindowRequest&) = 0;
};

}  // namespace cantorio::shell::app_window
