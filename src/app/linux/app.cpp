#include "app/linux/app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/fatal.h"
#include "app/network_share.h"
#include "app/own_commands.h"
#include "commands/command_table.h"
#include "platform/linux/xdg_paths.h"
#include "shell/application.h"
#include "shell/manifest.h"
#include "track_server/track_server.h"

namespace cantorio {
namespace {

constexpr std::size_t kContextStackSize = std::size_t{8} * 1024 * 1024;

struct ContextJob {
  std::optional<shell::Context> context;
  std::string error;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context.emplace(shell::create_context());
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

// The context (manifest, embedded front end, permissions) is built on a thread with
// an 8 MiB stack while the main thread waits.
shell::Context create_context_on_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStackSize) != 0 ||
      pthread_create(&thread, &attr, &build_context, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the application context failed during creation: %s\n", job.error.c_str());
    std::fflush(stderr);
    std::_Exit(kFatalExitStatus);
  }
  return std::move(*job.context);
}

}  // namespace

void run_application(const RenderingDecision& rendering) {
  shell::Builder builder;
  builder.set_gpu_off(rendering.gpu_off);
  builder.enable_file_dialog();
  // The program's own commands; any other name is the shell's to refuse. The track
  // server, which streams the library's recordings to the page, starts when the page
  // first asks for a track's address.
  auto paths = std::make_shared<XdgPaths>();
  auto tracks = std::make_shared<track_server::TrackServer>(audio_pack::AppContext{paths, nullptr, nullptr},
                                                            std::string(manifest::kOrigin));
  auto commands = std::make_shared<CommandTable>(
      paths, builder.event_sink(),
      [tracks](std::string_view kind, std::string_view file_name) { return tracks->track_url(kind, file_name); });
  builder.set_commands(own_commands(commands));
  // Off the main thread, so the window's first paint does not wait for it.
  commands->sweep_leftovers_in_background();
  shell::Context context = create_context_on_thread();
  // Phones on the local network, answered by the shell; sharing resumes if it was left on.
  builder.set_network_share(make_network_share(*paths, context.assets, builder.event_sink()));
  std::unique_ptr<shell::Application> app;
  try {
    app = builder.build(std::move(context));
  } catch (const std::exception& e) {
    fatal(std::string("error while building the application: ") + e.what());
  }
  // Runs until the window is closed. Commands still running then are abandoned: the
  // library writes every file under a temporary name first, so nothing is left
  // half-written under a final name.
  app->run();
  app.reset();
  std::fflush(stdout);
  std::fflush(stderr);
  std::quick_exit(0);
}

}  // namespace cantorio
