#pragma once
// The shell's build-and-run step, independent of the web-view toolkit: a builder that
// collects the window's facilities and the command handler, the application context
// (the embedded front end), and the built application that runs the event loop. The
// toolkit backend (gtk/ on Linux) implements Builder::build and Application.

#include <memory>
#include <stdexcept>

#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/page_events.h"

namespace cantorio::shell {

// Everything fixed at build time that the window needs: the manifest lives in
// shell/manifest.h; the embedded front end is parsed here.
struct Context {
  AssetTable assets;
};

// Parses the front end embedded in the executable. Throws AssetTableError.
Context create_context();

struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop until the main window is closed.
  virtual void run() = 0;
};

struct BuildOptions {
  bool gpu_off = false;
  bool file_dialog = false;
  std::shared_ptr<NetworkShareControl> network_share;  // none: its commands are unknown
};

class Builder {
 public:
  Builder();

  // Registers the native dialog facility (the page may use only its file-open dialog).
  void enable_file_dialog() { options_.file_dialog = true; }
  // Rendering without the GPU.
  void set_gpu_off(bool off) { options_.gpu_off = off; }
  // The command handler of the program's own commands.
  void set_commands(OwnCommands commands) { commands_ = std::move(commands); }
  // The network share's operator commands, answered by the shell; kept as long as the
  // application.
  void set_network_share(std::shared_ptr<NetworkShareControl> share) { options_.network_share = std::move(share); }

  // Where commands send their events; valid from construction, delivered once built.
  std::shared_ptr<EventSink> event_sink() const { return events_; }

  // Creates the main window with its web view and starts loading the start page.
  // Throws BuildError.
  std::unique_ptr<Application> build(Context context);

 private:
  BuildOptions options_;
  OwnCommands commands_;
  std::shared_ptr<PageEventSink> events_;
};

}  // namespace cantorio::shell
