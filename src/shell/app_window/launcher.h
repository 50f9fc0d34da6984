#pragma once
// How the program's window is opened on each system: a launcher starts the engine that
// shows the local address as the program's window and returns when that window closes.

#include <filesystem>
#include <string>
#include <vector>

namespace cantorio {

struct WindowRequest {
  std::string address;  // http://127.0.0.1:<port>/#<token>
  std::filesystem::path profile_dir;
  int width = 1280, height = 720;
  bool disable_gpu = false;
  std::vector<std::string> extra_args;
};

class WindowLauncher {
 public:
  virtual ~WindowLauncher() = default;
  // Blocks until the window closes.
  virtual int run(const WindowRequest&) = 0;
};

}  // namespace cantorio
