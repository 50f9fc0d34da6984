#include "app/rendering_mode.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/fatal.h"

namespace cantorio {
namespace {

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const auto n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

bool session_is_remote(std::string_view session_name) {
  if (!valid_utf8(session_name)) return false;
  std::string upper(session_name);
  for (auto& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return upper.find("RDP") != std::string::npos;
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
  if (d.set_browser_arguments && ::setenv(kBrowserArgumentsVar, kDisableGpuSwitch, 0) != 0) {
    fatal(std::string("failed to set environment variable `") + kBrowserArgumentsVar + "` to `" +
          kDisableGpuSwitch + "`: " + std::strerror(errno));
  }
  return d;
}

}  // namespace cantorio
