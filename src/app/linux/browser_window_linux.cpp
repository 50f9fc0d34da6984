/*
 * Runs two outside programs, a browser and a file chooser, along one shared path: an argument
 * vector is built, spawned, and the child is then waited for. The browser's exit status goes back
 * to the caller, while the chooser's standard output is also read through a pipe and turned into
 * JSON. Both calls block until the child ends.
 */
#include "app/linux/browser_window_linux.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

extern char** environ;

namespace cantorio {
namespace {

std::string program_from(const char* var, const char* fallback) {
  const char* value = std::getenv(var);
  // A variable set to the empty string counts as unset.
  return value && *value ? value : fallback;
}

// Starts argv[0] (looked up on PATH) with the program's environment; -1 on failure.
pid_t spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions) {
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  // The pointers borrow from `argv`, which must stay unchanged until the spawn returns; the null
  // after them ends the list.
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, raw[0], actions, nullptr, raw.data(), environ) != 0) return -1;
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  // A signal handled here can interrupt the wait without the child having ended, so EINTR tries
  // again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

}  // namespace

std::vector<std::string> browser_arguments(const shell::app_window::WindowRequest& request) {
  std::vector<std::string> args = {
      "--app=" + request.address,
      "--user-data-dir=" + request.profile_dir.string(),
      "--window-size=" + std::to_string(request.width) + "," + std::to_string(request.height),
  };
  if (request.disable_gpu) args.emplace_back("--disable-gpu");
  args.insert(args.end(), request.extra_args.begin(), request.extra_args.end());
  return args;
}

int BrowserWindowLauncher::run(const shell::app_window::WindowRequest& request) {
  std::vector<std::string> argv = {program_from(kBrowserVar, kDefaultBrowser)};
  const auto args = browser_arguments(request);
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = spawn(argv, nullptr);
  return pid < 0 ? 127 : wait_for(pid);
}

nlohmann::ordered_json choose_files_with_program(const shell::FileDialogOptions& options) {
  std::vector<std::string> argv = {program_from(kFileChooserVar, kDefaultFileChooser), "--file-selection"};
  if (!options.title.empty()) argv.push_back("--title=" + options.title);
  if (options.directory) argv.emplace_back("--directory");
  if (options.multiple) argv.emplace_back("--multiple");
  if (options.multiple) argv.emplace_back("--separator=\n");
  for (const auto& filter : options.filters) {
    std::string patterns;
    // The name "Audio" with extensions mp3 and wav gives "--file-filter=Audio | *.mp3 *.wav".
    for (const auto& ext : filter.extensions) patterns += " *." + ext;
    argv.push_back("--file-filter=" + filter.name + " |" + patterns);
  }

  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on its standard
  // output stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const pid_t pid = spawn(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Our write end is closed by now, or the read would never reach end of file. Reading comes
  // before waiting because a child blocked on a full pipe would not exit.
  std::string answer;
  if (pid >= 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(out[0]);
  if (pid < 0 || wait_for(pid) != 0) return nullptr;
  while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  if (answer.empty()) return nullptr;
  if (!options.multiple) return answer;
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  std::size_t start = 0;
  // "/a\n/b" is cut at index 2, the search resumes at 3, and "/b" is added as the last piece.
  while (start <= answer.size()) {
    const auto end = answer.find('\n', start);
    const std::string path = answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!path.empty()) paths.push_back(path);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return paths;
}

}  // namespace cantorio
