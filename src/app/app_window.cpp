#include "app/app_window.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/fatal.h"
#include "app/network_share.h"
#include "app/own_commands.h"
#include "commands/command_table.h"
#include "shell/application.h"
#include "shell/manifest.h"

namespace cantorio {

namespace aw = shell::app_window;

namespace {

// Beside the engine's profile: the program's copy of what the window's page stores, which
// a window on another port takes back.
constexpr std::string_view kPageStorageFile = "app-window-storage.json";

}  // namespace

void run_app_window(aw::WindowLauncher& launcher, AppWindowOptions options) {
  const auto local = options.paths->app_local_data_dir();
  std::unique_ptr<aw::BridgeHost> host;
  std::optional<shell::AssetTable> site;
  try {
    shell::Context context = shell::create_context();
    site = context.assets;
    aw::HostSetup setup{
        std::move(context),
        audio_pack::AppContext{options.paths, nullptr, nullptr},
        std::move(options.choose_files),
        options.preferred_port != 0 ? options.preferred_port : kAppWindowPort,
        {},
        local ? local.value() / kPageStorageFile : std::filesystem::path(),
    };
    host = std::make_unique<aw::BridgeHost>(std::move(setup));
  } catch (const std::exception& e) {
    fatal(std::string("error while starting the app window's server: ") + e.what());
  }
  // The program's own commands, their events to the page's socket, their tracks on the
  // same server as the page.
  aw::BridgeHost* tracks = host.get();
  auto commands = std::make_shared<CommandTable>(
      options.paths, host->event_sink(),
      [tracks](std::string_view kind, std::string_view file_name) { return tracks->track_url(kind, file_name); });
  host->set_commands(own_commands(commands));
  commands->sweep_leftovers_in_background();
  // Phones on the local network, answered by the host; sharing resumes if it was left on.
  auto share = make_network_share(*options.paths, *site, host->event_sink());
  host->set_network_share(share);

  aw::WindowRequest request;
  request.address = host->window_address();
  request.profile_dir = options.profile_dir;
  if (request.profile_dir.empty()) {
    if (!local) fatal("no folder for the window's profile: " + local.error());
    request.profile_dir = local.value() / "app-window";
  }
  std::error_code ignored;  // the engine reports a folder it cannot use itself
  std::filesystem::create_directories(request.profile_dir, ignored);
  request.width = manifest::kMainWindow.width;
  request.height = manifest::kMainWindow.height;
  request.disable_gpu = options.disable_gpu;
  request.extra_args = std::move(options.extra_args);
  const int status = launcher.run(request);

  host->stop();
  share.reset();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace cantorio
