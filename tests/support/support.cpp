/*
 * Gives the test suites their scaffolding: recorded events, files on disk, ZIP archives, child
 * processes and a local HTTP server. Most of the heavier helpers end in run_process, which hands
 * back output and exit status, and those helpers turn a non-zero status into an exception carrying
 * the tool's error text. On POSIX a child is forked and read through pipes. Under wine a Linux
 * tool is started from a generated shell script, and its results are picked up from files in a
 * temporary folder, so paths given to tools go through tool_path first. RecordingSink guards its
 * list with a mutex, and its queries work on a copy of it.
 */
#include "support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.h"
#ifdef _WIN32
#include "platform/windows/utf16.h"
#endif

namespace testing_support {

namespace {
// The test servers listen on 127.0.0.1: keep any proxy of the environment out of the way.
[[maybe_unused]] const bool kDirectToLoopback = [] {
#ifdef _WIN32
  ::_putenv_s("no_proxy", "127.0.0.1,localhost");
  ::_putenv_s("NO_PROXY", "127.0.0.1,localhost");
#else
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
#endif
  // The value itself means nothing: the constant exists so that its initialiser changes the
  // environment before main runs, and child processes started without an `env` of their own then
  // inherit the setting.
  return true;
}();
}  // namespace

void RecordingSink::emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept {
  std::lock_guard lock(mutex_);
  // The time is taken while the lock is held, so the times in events_ never go backwards from one
  // entry to the next, and shortest_gap can subtract neighbours without sorting.
  events_.push_back({std::string(event), payload, std::chrono::steady_clock::now()});
}

std::vector<RecordingSink::Event> RecordingSink::events() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, made before the lock is released, so callers can walk it while other threads
  // go on emitting.
  return events_;
}

std::vector<nlohmann::ordered_json> RecordingSink::payloads(std::string_view stage) const {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& e : events()) {
    // An empty `stage` keeps all events, and the test comes first so that payloads are not looked
    // into then. With a stage given, each recorded payload must have a "stage" key, because
    // operator[] on a const JSON object may not be used for a missing one.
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
  // Starting at 2 leaves out the gap between the first and second events. With events at 0, 5, 105
  // and 215 ms, the gaps compared are 100 and 110, and the result is 100.
  for (std::size_t i = 2; i < times.size(); ++i) {
    shortest = std::min(shortest, std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]));
  }
  // With fewer than three events of the stage there is no gap to measure and this is still
  // milliseconds::max(), which passes any "at least" check; a test should also check how many
  // events came.
  return shortest;
}

Library::Library(const fs::path& root) : paths(std::make_shared<FakePaths>()), sink(std::make_shared<RecordingSink>()) {
  // Only these two folders are set: `local` and `resources` stay empty, so asking for them gives a
  // Failure until a test fills them in. The test can do so later through `paths`, the same object
  // the context is given.
  paths->data = root / "data";
  paths->downloads = root / "Downloads";
  app.paths = paths;
  app.events = sink;
}

fs::path utf8_path(std::string_view text) { return cantorio::platform::path_from_utf8(text); }

std::string path_utf8(const fs::path& p) { return cantorio::platform::path_to_utf8(p); }

void write_file(const fs::path& p, std::string_view contents) {
  fs::create_directories(p.parent_path());
  // Binary mode keeps "\n" as one byte on Windows too, which the shell scripts written through
  // here need. The stream closes on return, so a process started next finds the whole content.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  // Copies until the end of the stream and doesn't ask for a size, so it also works for /proc
  // files, which report a size of zero. A file that can't be opened gives an empty string, which
  // wait_for_line counts on while it polls.
  ss << in.rdbuf();
  return ss.str();
}

void make_tracks(const fs::path& library, std::string_view kind, int count, std::size_t size) {
  fs::create_directories(library / kind);
  for (int i = 1; i <= count; ++i) {
    char name[32];
    // Numbers start at 1 and are padded to three digits: 7 gives "007.mp3", while 1000 would give
    // "1000.mp3". A count of 0 creates just the folder.
    std::snprintf(name, sizeof name, "%03d.mp3", i);
    std::ofstream(library / kind / name, std::ios::binary) << std::string(size, 'x');
  }
}

std::vector<std::string> list_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that doesn't exist gives an empty list and not an exception.
  // Sub-folders are not filtered out.
  for (const auto& e : fs::directory_iterator(folder, ec))
    names.push_back(cantorio::platform::file_name_utf8(e.path()));
  // Directory order is unspecified, so tests can compare the list only once it is sorted.
  std::sort(names.begin(), names.end());
  return names;
}

void make_zip_py(const fs::path& out, const nlohmann::json& entries) {
  // The description sits beside the archive: "a.zip" gets "a.zip.spec.json". It is removed before
  // the exit status is looked at, so a failed script leaves none behind in a folder whose contents
  // a test may list.
  const fs::path spec = out.string() + ".spec.json";
  write_file(spec, nlohmann::json{{"entries", entries}}.dump());
  const auto r = run_process({CANTORIO_PYTHON3, CANTORIO_FIXTURES_DIR "/make_zip.py", tool_path(out), tool_path(spec)});
  fs::remove(spec);
  if (r.exit_code != 0) throw std::runtime_error("make_zip.py failed: " + r.err);
}

void make_zip_infozip(const fs::path& out, const fs::path& dir, const std::vector<std::string>& extra_args) {
  // The shell takes `dir` as $0 and the rest as "$@", so names with spaces or quotes are never
  // parsed as shell text. Because of the cd, `out` must be absolute: a relative name would be
  // resolved inside `dir`.
  std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec zip -q -X -r \"$@\"", tool_path(dir)};
  // Extra arguments go before the archive name and the final ".", where zip reads them as options.
  for (const auto& a : extra_args) argv.push_back(a);
  argv.push_back(tool_path(out));
  argv.push_back(".");
  const auto r = run_process(argv);
  if (r.exit_code != 0) throw std::runtime_error("zip failed: " + r.err + r.out);
}

#ifdef _WIN32

namespace {

// A folder of the build machine for the files a Linux tool leaves for the test.
struct ToolRun {
  // Holds run.sh, out, err and status for one run. The folder goes with the object, so the results
  // must be read before it leaves scope.
  TempDir dir;
  fs::path file(std::string_view name) const { return dir / name; }
};

// One argument quoted for the POSIX shell.
std::string shell_quoted(std::string_view a) {
  std::string q = "'";
  for (char c : a) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added,
      // and the quoting reopened: it's becomes 'it'\''s'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// Starts the build machine's /bin/sh on `script` through wine, which runs a Linux program
// asked for by CreateProcess as a Linux process of its own. Wine gives no handle to wait
// on nor an exit status for it, so the script leaves its status in a file.
void start_linux_shell(const fs::path& script) {
  // Wine splits the command line by the Windows rules: double quotes.
  std::wstring command = L"Z:\\bin\\sh \"" + cantorio::platform::utf16_from_utf8(tool_path(script)) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line it is given, so it gets the string's own
  // writable buffer and not a literal.
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    throw std::runtime_error("cannot start /bin/sh through wine");
  }
  // Success doesn't promise handles here, so each one is checked before it is closed.
  if (pi.hThread) ::CloseHandle(pi.hThread);
  if (pi.hProcess) ::CloseHandle(pi.hProcess);
}

// Waits, bounded, for `file` to exist and end with a newline.
bool wait_for_line(const fs::path& file, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = read_file(file);
    // The newline marks the line as complete. A file that is missing, empty or half written looks
    // the same to the caller: not yet ready, try again in 20 ms.
    if (!text.empty() && text.back() == '\n') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A Windows program (a test program or the headless runner), its output through pipes.
ProcessResult run_windows_program(const std::vector<std::string>& argv,
                                  const std::optional<std::map<std::string, std::string>>& env) {
  std::wstring command;
  for (const std::string& a : argv) {
    if (!command.empty()) command += L' ';
    // The C runtime's rules: backslashes double only before a quote.
    std::wstring arg = cantorio::platform::utf16_from_utf8(a);
    // Each argument is quoted, even a plain one, so that empty arguments and those with spaces
    // arrive as one argument each.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // A run of n backslashes before a quote becomes 2n + 1: one backslash and a quote turn into
      // three backslashes and the quote. Before any other character the run is copied as it was.
      quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    command += quoted + L"\"";
  }
  std::wstring block;
  if (env) {
    // An environment block is a series of NUL-terminated k=v strings, and one more NUL ends the
    // block.
    for (const auto& [k, v] : *env) block += cantorio::platform::utf16_from_utf8(k + "=" + v) + L'\0';
    block += L'\0';
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  // Both ends start out inheritable and the read ends are then taken out of inheritance, so the
  // child receives only the ends it writes to.
  if (!::CreatePipe(&out_read, &out_write, &inherit, 0) || !::CreatePipe(&err_read, &err_write, &inherit, 0)) {
    throw std::runtime_error("pipe");
  }
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out_write;
  si.hStdError = err_write;
  PROCESS_INFORMATION pi{};
  // Handle inheritance must be on for the child to get the pipes, and the flag tells Windows that
  // the block is UTF-16. Our own write ends are closed right afterwards: while they were open, the
  // reads below would never see the end of the output.
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                        env ? block.data() : nullptr, nullptr, &si, &pi);
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (!started) {
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    throw std::runtime_error("cannot start " + argv.front());
  }
  ProcessResult r;
  auto drain = [](HANDLE h, std::string& into) {
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) into.append(buf, n);
    ::CloseHandle(h);
  };
  // The two pipes are drained at the same time. Reading one to its end first could hang, with the
  // child blocked on the other once that one is full. Each thread fills its own string, and the
  // join comes before `r` is returned.
  std::thread err_reader(drain, err_read, std::ref(r.err));
  drain(out_read, r.out);
  err_reader.join();
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  // Codes above the int range turn negative: 0xC0000005, an access violation, comes back as
  // -1073741819.
  r.exit_code = static_cast<int>(code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return r;
}

}  // namespace

std::string tool_path(const fs::path& p) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  // Looked up by name because only wine's kernel32 exports it; on real Windows the pointer is null
  // and the call throws.
  static const auto to_unix =
      reinterpret_cast<ToUnix>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!to_unix) throw std::runtime_error("not running under wine");
  const fs::path absolute = fs::absolute(p);
  char* unix_name = to_unix(absolute.c_str());
  if (!unix_name) throw std::runtime_error("no Linux name for " + path_utf8(p));
  // The name is allocated by wine on the process heap, so it is copied first and then freed with
  // HeapFree, not with free or delete.
  std::string out = unix_name;
  ::HeapFree(::GetProcessHeap(), 0, unix_name);
  return out;
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::optional<std::map<std::string, std::string>>& env,
                          std::optional<std::uint64_t> file_size_limit) {
  if (file_size_limit) throw std::runtime_error("no file-size limit on Windows");
  // `argv` must not be empty. The ending is compared exactly, so ".EXE" would take the Linux path.
  if (argv.front().ends_with(".exe")) return run_windows_program(argv, env);
  // A Linux tool of the build machine (sh, zip, python3, openssl): its arguments are
  // already Linux names (tool_path); its output and status come back through files.
  const ToolRun run;
  std::string script = "cd / || exit 1\n";
  if (env) {
    // `exec env -i` replaces the outer shell, so an inner sh does the redirecting and records the
    // status. It gets the run folder as $0 and the program with its arguments as "$@".
    script += "exec env -i";
    for (const auto& [k, v] : *env) script += " " + shell_quoted(k + "=" + v);
    script +=
        " sh -c '\"$@\" >\"$0\"/out 2>\"$0\"/err; echo $? >\"$0\"/status.part; mv \"$0\"/status.part \"$0\"/status' ";
    script += shell_quoted(tool_path(run.dir.path()));
    for (const auto& a : argv) script += " " + shell_quoted(a);
    script += "\n";
  } else {
    for (const auto& a : argv) script += shell_quoted(a) + " ";
    const std::string dir = shell_quoted(tool_path(run.dir.path()));
    // The status is written under another name and then renamed, so `status` appears complete or
    // not at all, and only after the output files are finished.
    script += ">" + dir + "/out 2>" + dir + "/err\necho $? >" + dir + "/status.part\nmv " + dir + "/status.part " +
              dir + "/status\n";
  }
  write_file(run.file("run.sh"), script);
  start_linux_shell(run.file("run.sh"));
  ProcessResult r;
  if (!wait_for_line(run.file("status"), std::chrono::seconds(120))) throw std::runtime_error(argv.front() + " hung");
  r.exit_code = std::atoi(read_file(run.file("status")).c_str());
  r.out = read_file(run.file("out"));
  r.err = read_file(run.file("err"));
  return r;
}

#else

std::string tool_path(const fs::path& p) { return p.string(); }

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::optional<std::map<std::string, std::string>>& env,
                          std::optional<std::uint64_t> file_size_limit) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of other programs the tests start. The copies dup2
  // makes as 1 and 2 don't carry the flag, so the program still gets its output pipes.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> env_strings;
  if (env) {
    for (const auto& [k, v] : *env) env_strings.push_back(std::string(k).append("=").append(v));
  }
  // These arrays point into `argv` and `env_strings`, which must not change from here on. They are
  // built before the fork so that the child has no memory to allocate.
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
      // Set in the child, so the test process keeps its own limit. Soft and hard limits are equal,
      // so an ordinary process can't raise it again.
      rlimit lim{*file_size_limit, *file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    // Exec returns only when it fails, and the child then leaves with 127, the status a shell
    // gives for a command it can't find. _exit skips the exit handlers and stream buffers
    // inherited from the test process.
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
  while (open_fds > 0) {
    // A signal can interrupt poll, and the wait then starts over.
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN. It is read all the same, since the read
      // returning 0 is what ends that stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the finished stream stays in the array without
        // waking the loop.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Follows the shell's convention: exit 3 gives 3, and a death by signal 9 gives 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

#endif

std::map<std::string, std::string> isolated_env(const fs::path& home) {
  std::map<std::string, std::string> env;
  // This map becomes the whole environment of the run, so nothing of the caller's gets through
  // unless the test adds it.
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

#ifdef _WIN32

// The server runs on the Linux side, started through wine like the other tools; it
// writes its port, and the shell its process id, to files of its own folder.
HttpServer::HttpServer(const fs::path& root, std::optional<std::pair<fs::path, fs::path>> tls)
    : tls_(tls.has_value()), files_(std::make_unique<TempDir>()) {
  const std::string dir = shell_quoted(tool_path(files_->path()));
  std::string command = shell_quoted(CANTORIO_PYTHON3) + " " + shell_quoted(CANTORIO_FIXTURES_DIR "/http_server.py") +
                        " --root " + shell_quoted(tool_path(root));
  if (tls) command += " --tls " + shell_quoted(tool_path(tls->first)) + " " + shell_quoted(tool_path(tls->second));
  const fs::path script = files_->path() / "server.sh";
  // The shell writes its own process id and then execs the server, which keeps that id, so the
  // number in `pid` is the one to kill.
  write_file(script,
             "cd / || exit 1\necho $$ >" + dir + "/pid\nexec " + command + " >" + dir + "/port 2>" + dir + "/err\n");
  start_linux_shell(script);
  if (wait_for_line(files_->path() / "port", std::chrono::seconds(20))) {
    port_ = std::atoi(read_file(files_->path() / "port").c_str());
  }
  if (port_ <= 0) throw std::runtime_error("http_server.py did not start: " + read_file(files_->path() / "err"));
}

HttpServer::~HttpServer() {
  const std::string pid = read_file(files_->path() / "pid");
  if (!pid.empty()) {
    try {
      // Signals the server and then polls with `kill -0` until the process is gone, so the port
      // and its files are released before files_ is deleted. An exception can't be allowed out of
      // a destructor.
      run_process({"sh", "-c", "kill \"$0\"; while kill -0 \"$0\" 2>/dev/null; do sleep 0.05; done",
                   pid.substr(0, pid.find('\n'))});
    } catch (...) {
    }
  }
}

#else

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
  // Reads one byte at a time up to the newline, with ten seconds allowed for each byte. The pipe
  // is closed afterwards, so only the port line is taken from the server's output.
  pollfd pfd{out_pipe[0], POLLIN, 0};
  while (::poll(&pfd, 1, 10000) > 0 && ::read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out_pipe[0]);
  port_ = std::atoi(line.c_str());
  // A failed fork, a Python that can't be run, silence and a line that isn't a number all end
  // here, because atoi then gives 0.
  if (port_ <= 0) throw std::runtime_error("http_server.py did not start");
}

HttpServer::~HttpServer() {
  // The check matters: kill with -1 would signal all the processes this user may signal. Waiting
  // afterwards reaps the child and makes sure the server has ended.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

#endif

std::string HttpServer::url(std::string_view path, std::string_view host) const {
  // `path` must begin with "/" and already be escaped, as it is appended unchanged.
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_) +
         std::string(path);
}

std::pair<fs::path, fs::path> make_certificate(const fs::path& dir) {
  const fs::path cert = dir / "cert.pem", key = dir / "key.pem";
  // `dir` must exist. The key is left without a passphrase so that the server can load it
  // unattended, and both names go in subjectAltName, where TLS clients look for the host.
  const auto r = run_process({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout",
                              tool_path(key), "-out", tool_path(cert)});
  if (r.exit_code != 0) throw std::runtime_error("openssl failed: " + r.err);
  return {cert, key};
}

}  // namespace testing_support
