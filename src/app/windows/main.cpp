// Cantorio Velmarista for Windows: a GUI program (no console) that serves the site and
// the library on 127.0.0.1 and shows them in an Edge application window. It takes no
// command-line arguments.

#include <windows.h>

#include <memory>
#include <utility>

#include "app/app_window.h"
#include "app/rendering_mode.h"
#include "app/windows/browser_launcher.h"
#include "app/windows/edge_finder.h"
#include "app/windows/edge_launcher.h"
#include "app/windows/file_dialog.h"
#include "app/windows/single_instance.h"
#include "platform/windows/known_folder_paths.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before any window or other thread exists: Edge inherits the environment it leaves.
  const cantorio::RenderingDecision rendering = cantorio::apply_rendering_mode();

  // Lives until the process ends: the mutex marks the running program.
  static cantorio::windows::SingleInstance instance;
  if (!instance.first()) {
    instance.bring_running_forward();
    return 0;
  }
  instance.listen();

  std::unique_ptr<cantorio::shell::app_window::WindowLauncher> launcher;
  if (auto edge = cantorio::windows::find_edge()) {
    launcher = std::make_unique<cantorio::windows::EdgeLauncher>(std::move(*edge), instance);
  } else {
    auto browser = std::make_unique<cantorio::windows::BrowserLauncher>(instance);
    browser->explain_missing_edge();
    launcher = std::move(browser);
  }

  cantorio::AppWindowOptions options;
  options.paths = std::make_shared<cantorio::KnownFolderPaths>();
  options.profile_dir = cantorio::windows::default_profile_dir();
  options.disable_gpu = rendering.gpu_off;
  options.choose_files = [](const cantorio::shell::FileDialogOptions& dialog) {
    return cantorio::windows::choose_files(dialog, instance.window());
  };
  cantorio::run_app_window(*launcher, std::move(options));
}
