#pragma once
// The library fixtures the layers' suites share: temporary folders, a paths provider and
// an event recorder for in-process calls, fixture ZIP files, subprocesses and the local
// servers.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio_pack/context.h"
#include "temp_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

using cantorio::test::TempDir;

// Folders chosen by the test; a folder left empty fails with `error`.
class FakePaths final : public cantorio::Paths {
 public:
  std::optional<fs::path> data, local, resources, downloads;
  std::string error = "sin carpeta";

  cantorio::Outcome<std::filesystem::path> app_data_dir() const override { return get(data); }
  cantorio::Outcome<std::filesystem::path> app_local_data_dir() const override { return get(local); }
  cantorio::Outcome<std::filesystem::path> resource_dir() const override { return get(resources); }
  cantorio::Outcome<std::filesystem::path> download_dir() const override { return get(downloads); }

 private:
  cantorio::Outcome<std::filesystem::path> get(const std::optional<fs::path>& p) const {
    return p ? cantorio::Outcome<std::filesystem::path>(*p) : cantorio::Failure{error};
  }
};

// Records every event; safe from any thread.
class RecordingSink final : public cantorio::EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
    std::chrono::steady_clock::time_point at;
  };
  void emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept override;
  std::vector<Event> events() const;
  std::vector<nlohmann::ordered_json> payloads(std::string_view stage = {}) const;
  // Shortest time between two consecutive events of `stage`, from the second one of the
  // stage on (the first follows the start of the operation, not a report).
  std::chrono::milliseconds shortest_gap(std::string_view stage) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// A library context over a FakePaths whose data folder is `root`/data, Downloads
// `root`/Downloads; blocking work runs inline unless a test sets another executor.
struct Library {
  explicit Library(const fs::path& root);
  std::shared_ptr<FakePaths> paths;
  std::shared_ptr<RecordingSink> sink;
  cantorio::audio_pack::AppContext app;
  fs::path data() const { return *paths->data; }
  fs::path library() const { return *paths->data / "cantorio"; }
};

// A path from UTF-8 text and back, as the library converts them (UTF-16 on Windows).
fs::path utf8_path(std::string_view text);
std::string path_utf8(const fs::path& p);

void write_file(const fs::path& p, std::string_view contents);
std::string read_file(const fs::path& p);
// `count` tracks 001.mp3, 002.mp3 ... of `size` bytes in folder/kind.
void make_tracks(const fs::path& library, std::string_view kind, int count, std::size_t size = 3);
// Names of the files directly in a folder, sorted.
std::vector<std::string> list_names(const fs::path& folder);

// A ZIP made by Python's zipfile from a description of its entries (see fixtures/make_zip.py).
void make_zip_py(const fs::path& out, const nlohmann::json& entries);
// A ZIP made by Info-ZIP `zip` from the files of `dir` (run inside it, recursively).
void make_zip_infozip(const fs::path& out, const fs::path& dir, const std::vector<std::string>& extra_args = {});

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};
// The name under which a tool of the build machine (zip, python3, openssl) finds `p`: the
// path itself on Linux, its Linux name under wine.
std::string tool_path(const fs::path& p);

// Runs a program and waits; `env` replaces the environment when given. Under wine, a
// ".exe" runs as a Windows program and anything else as a Linux tool of the build
// machine (arguments naming files then go through tool_path); a file-size limit is Linux
// only.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::optional<std::map<std::string, std::string>>& env = std::nullopt,
                          std::optional<std::uint64_t> file_size_limit = std::nullopt);

// The minimal environment of a cantorio-invoke run isolated under `home`.
std::map<std::string, std::string> isolated_env(const fs::path& home);
ProcessResult run_invoke(const std::map<std::string, std::string>& env, const std::vector<std::string>& args);

// fixtures/http_server.py on 127.0.0.1, stopped when this goes.
class HttpServer {
 public:
  explicit HttpServer(const fs::path& root, std::optional<std::pair<fs::path, fs::path>> tls = std::nullopt);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  int port() const { return port_; }
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

 private:
  int pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
  std::unique_ptr<TempDir> files_;  // the Windows build's port and process files
};

// A self-signed certificate for 127.0.0.1 and localhost: {cert, key}.
std::pair<fs::path, fs::path> make_certificate(const fs::path& dir);

}  // namespace testing_support
