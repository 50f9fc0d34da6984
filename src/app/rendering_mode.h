#pragma once
// Whether the web engine must render without the GPU, decided from the environment
// before any web view exists.
//
// Two situations turn the GPU off: a Remote Desktop session (its session name carries
// "RDP") and the program's own switch CANTORIO_DISABLE_GPU being set to anything. The
// decision reaches the engine through WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS (read by
// WebView2 when it starts, and inherited by every process the engine starts); on
// WebKitGTK the window additionally turns off hardware acceleration in the engine's
// settings.

#include <optional>
#include <string>
#include <string_view>

namespace cantorio {

inline constexpr const char* kSessionNameVar = "SESSIONNAME";
inline constexpr const char* kDisableGpuVar = "CANTORIO_DISABLE_GPU";
inline constexpr const char* kBrowserArgumentsVar = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr const char* kDisableGpuSwitch = "--disable-gpu";

// The three variables as the decision sees them. A variable that is absent or cannot
// be read is nullopt; the value of CANTORIO_DISABLE_GPU is never looked at.
struct RenderingEnv {
  std::optional<std::string> session_name;  // raw bytes of SESSIONNAME
  bool disable_gpu_set = false;
  bool browser_arguments_set = false;
};

struct RenderingDecision {
  bool gpu_off = false;
  // True when WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS must be set to kDisableGpuSwitch.
  bool set_browser_arguments = false;

  bool operator==(const RenderingDecision&) const = default;
};

// True when the session name names a remote session: after upper-casing ASCII letters
// only, it contains "RDP" anywhere. A name that is not valid UTF-8 counts as empty.
bool session_is_remote(std::string_view session_name);

// The pure decision.
RenderingDecision decide_rendering_mode(const RenderingEnv& env);

// Reads the process environment.
RenderingEnv read_rendering_env();

// Reads the environment, decides, and writes the engine's variable when the decision
// says so. Stops the process if the variable cannot be written. Must run first thing
// in main, before any other thread exists.
RenderingDecision apply_rendering_mode();

}  // namespace cantorio
