// Cantorio Velmarista for Windows: a GUI program (no console) that serves the site and
// the library on 127.0.0.1 and shows them in an Edge application window. It takes no
// command-line arguments.

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/app_window.h"
#include "app/fatal.h"
#include "app/rendering_mode.h"
#include "app/windows/browser_launcher.h"
#include "app/windows/edge_finder.h"
#include "app/windows/edge_launcher.h"
#include "app/windows/single_instance.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before any window or other thread exists: Edge inherits the environment it leaves.
  const cantorio::RenderingDecision rendering = cantorio::apply_rendering_mode();

  cantorio::windows::SingleInstance instance;
  if (!instance.first()) {
    instance.bring_running_forward();
    return 0;
  }
  instance.listen();

  try {
    std::unique_ptr<cantorio::shell::app_window::WindowLauncher> launcher;
    if (auto edge = cantorio::windows::find_edge()) {
      launcher = std::make_unique<cantorio::windows::EdgeLauncher>(std::move(*edge), instance);
    } else {
      auto browser = std::make_unique<cantorio::windows::BrowserLauncher>(instance);
      browser->explain_missing_edge();
      launcher = std::move(browser);
    }
    return cantorio::run_app_window(*launcher, rendering);
  } catch (const std::exception& error) {
    cantorio::fatal(std::string("the program failed: ") + error.what());
  }
}
