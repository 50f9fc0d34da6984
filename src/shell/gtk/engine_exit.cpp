#include "shell/gtk/engine_exit.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cantorio::shell {
namespace {

constexpr std::string_view kEngineExecutablePrefix = "WebKit";  // WebKitNetworkProcess, WebKitWebProcess…
constexpr gulong kPollMicroseconds = 10'000;

// Whether a process of the engine that this process started is still running.
bool engine_running() {
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (command) state ppid …": the command may hold blanks and parentheses.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (!(fields >> state >> parent) || parent != self || state == 'Z') continue;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe.filename().string().starts_with(kEngineExecutablePrefix)) return true;
  }
  return false;
}

}  // namespace

void wait_for_engine_exit(unsigned bound_ms) {
  const gint64 deadline = g_get_monotonic_time() + gint64{bound_ms} * 1000;
  while (engine_running() && g_get_monotonic_time() < deadline) {
    // The engine's side in this process answers its processes as they close down.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(kPollMicroseconds);
  }
}

}  // namespace cantorio::shell
