// The app-window program on Linux: the desktop program's core in a Chromium-family
// browser's application window instead of the toolkit's web view. It is built for the
// tests of the app window, which other systems show with their own engine; it takes no
// command-line arguments.

#include <memory>

#include "app/app_window.h"
#include "app/linux/browser_window_linux.h"
#include "app/rendering_mode.h"
#include "platform/descriptor_limit.h"
#include "platform/file_size_signal.h"
#include "platform/linux/xdg_paths.h"

int main() {
  // Before anything opens a file.
  cantorio::raise_descriptor_limit();
  const cantorio::RenderingDecision rendering = cantorio::apply_rendering_mode();
  cantorio::ignore_file_size_signal();
  cantorio::BrowserWindowLauncher launcher;
  cantorio::AppWindowOptions options;
  options.paths = std::make_shared<cantorio::XdgPaths>();
  options.disable_gpu = rendering.gpu_off;
  options.choose_files = cantorio::choose_files_with_program;
  cantorio::run_app_window(launcher, std::move(options));
}
