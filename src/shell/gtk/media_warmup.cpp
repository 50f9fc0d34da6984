// The registry warm-up on Linux: GStreamer, the web engine's media framework, is loaded
// at run time (the engine already depends on it, so nothing new is required), and its
// initialisation scans the plugins and writes the registry cache the engine reads.
#include "shell/gtk/media_warmup.h"

#include <gmodule.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

namespace cantorio::shell {

void warm_media_registry() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  std::thread([] {
    // Only the time no other thread wants: the scan (and the plugin scanner it starts,
    // which inherits this) must not slow the page's first paint, which the engine's
    // processes are busy drawing meanwhile on a machine of two cores.
    sched_param idle{};
    (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
    GModule* gst =
        g_module_open("libgstreamer-1.0.so.0", static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (!gst) return;
    using InitCheck = int (*)(int*, char***, void**);
    gpointer symbol = nullptr;
    if (g_module_symbol(gst, "gst_init_check", &symbol) && symbol) {
      reinterpret_cast<InitCheck>(symbol)(nullptr, nullptr, nullptr);
    }
    // The library stays loaded: GStreamer cannot be unloaded once initialised.
  }).detach();
}

}  // namespace cantorio::shell
