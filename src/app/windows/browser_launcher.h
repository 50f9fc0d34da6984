#pragma once
// The program's window when Edge is missing: the user is told so, the address opens in
// the default browser, and a small window of the program's own keeps it running until
// the user closes that window.

#include "app/windows/single_instance.h"
#include "shell/app_window/launcher.h"

namespace cantorio::windows {

using shell::app_window::WindowLauncher;
using shell::app_window::WindowRequest;

class BrowserLauncher final : public WindowLauncher {
 public:
  explicit BrowserLauncher(SingleInstance& instance) : instance_(instance) {}
  // Says why Edge is not used before opening the browser.
  BrowserLauncher& explain_missing_edge() {
    explain_ = true;
    return *this;
  }
  int run(const WindowRequest& request) override;

 private:
  SingleInstance& instance_;
  bool explain_ = false;
};

}  // namespace cantorio::windows
