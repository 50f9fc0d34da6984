/*
 * Provides the fixtures of the native tests: child processes with captured output, an event
 * recorder, and files, archives, certificates and a web server made on demand. Most of the
 * external tools go through run_process, which returns only after the child has ended; HttpServer
 * forks on its own because its child must live until the destructor. Helpers that depend on a tool
 * throw when it fails, so a test stops at its setup and not at a misleading later check.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace testing_support {

namespace {
// The test servers listen on 127.0.0.1: keep any proxy of the environment out of the way.
[[maybe_unused]] const bool kDirectToLoopback = [] {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  // The value only gives the constant an initializer; the setenv calls are the point, and they run
  // during static initialization. Children started with an explicit environment do not inherit
  // these variables.
  return true;
}();
}  // namespace

// The time is taken while the lock is held, so the times never decrease along events_, whichever
// threads emit. Being noexcept, a failed allocation here ends the process.
void RecordingSink::emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload, std::chrono::steady_clock::now()});
}

// Returns a copy made under the lock, so callers can go through it while other threads keep
// emitting.
std::vector<RecordingSink::Event> RecordingSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// An empty stage selects every payload, in the order of arrival. With a stage given, each payload
// must have a "stage" key, since operator[] on a const object cannot insert a missing one.
std::vector<nlohmann::ordered_json> RecordingSink::payloads(std::string_view stage) const {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& e : events()) {
    if (stage.empty() || e.payload["stage"] == stage) out.push_back(e.payload);
  }
  return out;
}

std::chrono::milliseconds RecordingSink::shortest_gap(std::string_view stage) const {
  std::vector<std::chrono::steady_clock::time_point> times;
  for (const auto& e : events()) {
    if (e.payload["stage"] == stage) times.push_back(e.at);
  }
  auto shortest = std::chrono::milliseconds::max();
  // Starting at 2 leaves out the gap between the first two events. Times of 0, 5, 110 and 220 ms
  // give 105, not 5. With fewer than three matching events the result stays at
  // milliseconds::max(), which passes any lower bound.
  for (std::size_t i = 2; i < times.size(); ++i) {
    shortest = std::min(shortest, std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]));
  }
  return shortest;
}

// The fixture and app share the same paths and sink objects, so a test can inspect through the
// fixture what app used. The folders are only named here, not created.
Library::Library(const fs::path& root) : paths(std::make_shared<FakePaths>()), sink(std::make_shared<RecordingSink>()) {
  paths->data = root / "data";
  paths->downloads = root / "Downloads";
  app.paths = paths;
  app.events = sink;
}

void write_file(const fs::path& p, std::string_view contents) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Numbering starts at 1 with at least three digits: a count of 2 makes 001.mp3 and 002.mp3, each
// holding size bytes of 'x'.
void make_tracks(const fs::path& library, std::string_view kind, int count, std::size_t size) {
  fs::create_directories(library / kind);
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d.mp3", i);
    std::ofstream(library / kind / name, std::ios::binary) << std::string(size, 'x');
  }
}

std::vector<std::string> list_names(const fs::path& folder) {
  std::vector<std::string> names;
  // With the error code, a folder that does not exist gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void make_zip_py(const fs::path& out, const nlohmann::json& entries) {
  const fs::path spec = out.string() + ".spec.json";
  write_file(spec, nlohmann::json{{"entries", entries}}.dump());
  const auto r = run_process({CANTORIO_PYTHON3, CANTORIO_FIXTURES_DIR "/make_zip.py", out.string(), spec.string()});
  // Removed before the exit code is looked at, so the description does not stay beside the archive
  // when the script fails.
  fs::remove(spec);
  if (r.exit_code != 0) throw std::runtime_error("make_zip.py failed: " + r.err);
}

void make_zip_infozip(const fs::path& out, const fs::path& dir, const std::vector<std::string>& extra_args) {
  // The first argument after the script becomes $0, here the folder, and the rest become "$@": the
  // extra arguments, the archive and ".". Paths therefore need no shell quoting, but a relative
  // out would be resolved inside dir, after the cd.
  std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec zip -q -X -r \"$@\"", dir.string()};
  for (const auto& a : extra_args) argv.push_back(a);
  argv.push_back(out.string());
  argv.push_back(".");
  const auto r = run_process(argv);
  if (r.exit_code != 0) throw std::runtime_error("zip failed: " + r.err + r.out);
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::optional<std::map<std::string, std::string>>& env,
                          std::optional<std::uint64_t> file_size_limit) {
  int out_pipe[2], err_pipe[2];
  // dup2 clears close-on-exec on descriptors 1 and 2, so the child keeps just those copies. Other
  // children that exec meanwhile do not hold the write ends open, which would delay the end of
  // file awaited below.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> env_strings;
  if (env) {
    for (const auto& [k, v] : *env) env_strings.push_back(std::string(k).append("=").append(v));
  }
  // These pointers refer to the strings in argv and env_strings, so neither vector may change from
  // here on. They are built before the fork to leave the child little to do before exec.
  std::vector<char*> c_argv, c_env;
  for (const auto& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  for (auto& e : env_strings) c_env.push_back(e.data());
  c_env.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (file_size_limit) {
      // As after `ulimit -f` in a shell: SIGXFSZ keeps its default action, which ends a
      // process that does not ignore it.
      ::signal(SIGXFSZ, SIG_DFL);
      // The soft and hard limits are equal, and both survive exec. Pipes are not regular files, so
      // captured output is not limited.
      rlimit lim{*file_size_limit, *file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    // A given map replaces the whole environment, even when empty. The command itself is still
    // looked up through the parent's PATH.
    if (env) {
      ::execvpe(c_argv[0], c_argv.data(), c_env.data());
    } else {
      ::execvp(c_argv[0], c_argv.data());
    }
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ProcessResult r;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  // Both pipes are drained together: reading one to its end first could block forever if the child
  // filled the other and waited for space.
  while (open_fds > 0) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A pipe closed with no data left may report only POLLHUP; the read then returns 0 and the
      // slot is closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the finished slot can stay in the array.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is reported as a shell does: SIGKILL, number 9, gives 137. A command that
  // could not be executed gives 127.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::map<std::string, std::string> isolated_env(const fs::path& home) {
  std::map<std::string, std::string> env;
  env["HOME"] = home.string();
  env["PATH"] = "/usr/bin:/bin";
  env["LANG"] = "C.UTF-8";
  return env;
}

ProcessResult run_invoke(const std::map<std::string, std::string>& env, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {CANTORIO_INVOKE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, env);
}

HttpServer::HttpServer(const fs::path& root, std::optional<std::pair<fs::path, fs::path>> tls) : tls_(tls.has_value()) {
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv = {CANTORIO_PYTHON3, CANTORIO_FIXTURES_DIR "/http_server.py", "--root", root.string()};
  if (tls) {
    argv.insert(argv.end(), {"--tls", tls->first.string(), tls->second.string()});
  }
  std::vector<char*> c_argv;
  c_argv.reserve(argv.size() + 1);
  for (auto& a : argv) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::execvp(c_argv[0], c_argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  pid_ = pid;
  std::string line;
  char c;
  // The child prints its port as the first line. The 10-second limit applies to each wait for a
  // byte, not to the whole line, and end of file also stops the loop.
  pollfd pfd{out_pipe[0], POLLIN, 0};
  while (::poll(&pfd, 1, 10000) > 0 && ::read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out_pipe[0]);
  // atoi returns 0 for an empty or non-numeric line, so a child that failed to start ends in the
  // exception below.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("http_server.py did not start");
}

HttpServer::~HttpServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting after SIGTERM reaps the child, so it has ended when the destructor returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string HttpServer::url(std::string_view path, std::string_view host) const {
  // The path is appended right after the port and needs its own leading slash: port 8080 and
  // "/files/pack.zip" give ":8080/files/pack.zip".
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_) +
         std::string(path);
}

std::pair<fs::path, fs::path> make_certificate(const fs::path& dir) {
  const fs::path cert = dir / "cert.pem", key = dir / "key.pem";
  // The alternative names cover both the loopback address and localhost, so either host can pass a
  // client's name check. -nodes leaves the key unencrypted, so it loads without a passphrase.
  const auto r = run_process({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout",
                              key.string(), "-out", cert.string()});
  if (r.exit_code != 0) throw std::runtime_error("openssl failed: " + r.err);
  return {cert, key};
}

}  // namespace testing_support
