#include "app/rendering_mode.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/fatal.h"
#include "base/text.h"

namespace cantorio {
namespace {

// Sets the variable for this process and the processes it starts; 0 or an errno.
int set_environment(const char* name, const char* value) {
#ifdef _WIN32
  return _putenv_s(name, value);
#else
  return ::setenv(name, value, 0) == 0 ? 0 : errno;
#endif
}

}  // namespace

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
  if (!d.set_browser_arguments) return d;
  if (const int error = set_environment(kBrowserArgumentsVar, kDisableGpuSwitch); error != 0) {
    fatal(std::string("failed to set environment variable `") + kBrowserArgumentsVar + "` to `" + kDisableGpuSwitch +
          "`: " + std::strerror(error));
  }
  return d;
}

}  // namespace cantorio
