#pragma once
// Microsoft Edge as the program's window: `msedge --app=<address>` with a profile of the
// program's own, so it has no address bar and its own taskbar entry. The program lives
// as long as its profile's browser: with a profile folder no other Edge uses, that is the
// process started here, which stays while its window is open; a browser of the profile
// left running by an earlier run is waited for instead.

#include <filesystem>
#include <string>
#include <vector>

#include "app/windows/single_instance.h"
#include "shell/app_window/launcher.h"

namespace cantorio::windows {

using shell::app_window::WindowLauncher;
using shell::app_window::WindowRequest;

// The engine's browsing data (local storage, service-worker caches) between runs:
// %LOCALAPPDATA%\<identifier>\EBWebView, beside and never inside the user's library,
// which lives under the roaming %APPDATA%.
std::filesystem::path default_profile_dir();

// Edge's arguments after the program name. The rendering switches come from the
// engine's own variable WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS when it is set (the
// start-up's rendering-mode decision writes "--disable-gpu" into it when the GPU must
// be off and the user set nothing; the user's own value wins and is passed on as it
// is), otherwise "--disable-gpu" when the request asks for it.
std::vector<std::wstring> engine_arguments(const WindowRequest& request, const std::filesystem::path& profile);

class EdgeLauncher final : public WindowLauncher {
 public:
  EdgeLauncher(std::filesystem::path edge, SingleInstance& instance) : edge_(std::move(edge)), instance_(instance) {}
  // When Edge cannot be started after all, the default browser is used instead.
  int run(const WindowRequest& request) override;

 private:
  std::filesystem::path edge_;
  SingleInstance& instance_;
};

}  // namespace cantorio::windows
