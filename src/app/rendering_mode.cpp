#include "app/rendering_mode.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/fatal.h"
#include "base/text.h"

namespace cantorio {

bool session_is_remote(std::string_view session_name) {
  if (!is_valid_utf8(session_name)) return false;
  return ascii_lower(session_name).find("rdp") != std::string::npos;
}

RenderingDecision decide_rendering_mode(const RenderingEnv& env) {
  const bool remote = env.session_name && session_is_remote(*env.session_name);
  RenderingDecision d;
  d.gpu_off = remote || env.disable_gpu_set;
  d.set_browser_arguments = d.gpu_off && !env.browser_arguments_set;
  return d;
}

RenderingEnv read_rendering_env() {
  RenderingEnv env;
  if (const char* s = std::getenv(kSessionNameVar)) env.session_name = s;
  // Presence only: the value is dropped at once.
  env.disable_gpu_set = std::getenv(kDisableGpuVar) != nullptr;
  return env;
}

RenderingDecision apply_rendering_mode() {
  RenderingEnv env = read_rendering_env();
  RenderingDecision d = decide_rendering_mode(env);
  if (!d.gpu_off) return d;
  // The engine's own variable is read only when the decision needs it.
  env.browser_arguments_set = std::getenv(kBrowserArgumentsVar) != nullptr;
  d = decide_rendering_mode(env);
#ifdef _WIN32
  // Set only when unset (read above), as setenv's "do not overwrite" does on Linux.
  if (d.set_browser_arguments && ::_putenv_s(kBrowserArgumentsVar, kDisableGpuSwitch) != 0) {
#else
  if (d.set_browser_arguments && ::setenv(kBrowserArgumentsVar, kDisableGpuSwitch, 0) != 0) {
#endif
    fatal(std::string("failed to set environment variable `") + kBrowserArgumentsVar + "` to `" + kDisableGpuSwitch +
          "`: " + std::strerror(errno));
  }
  return d;
}

}  // namespace cantorio
