// cantorio-invoke: runs one of the program's commands without a window, for tests and
// support. It uses the same command table and the same per-user folders as the program.
//
//   cantorio-invoke NAME [JSON-ARGS] [--out FILE]
//
// Success: the command's JSON value on stdout, exit 0. For read_hymn_audio the byte
// count and SHA-256 are printed instead ({"bytes":N,"sha256":"..."}), or with --out the
// raw bytes are written to FILE. Failure: the error text on stdout, exit 1. Every event
// goes to stderr as one line: the event name, a blank, its JSON payload.

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "platform/file_size_signal.h"
#include "platform/linux/xdg_paths.h"

namespace {

class StderrSink final : public cantorio::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept override {
    try {
      const std::string line = std::string(event) + " " + payload.dump() + "\n";
      std::lock_guard lock(mutex_);
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    } catch (...) {
    }
  }

 private:
  std::mutex mutex_;
};

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

int usage() {
  std::fprintf(stderr, "usage: cantorio-invoke NAME [JSON-ARGS] [--out FILE]\n");
  return 2;
}

bool write_file(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  return static_cast<bool>(out);
}

int run(int argc, char** argv) {
  std::vector<std::string> positional;
  std::optional<std::string> out_file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out") {
      if (i + 1 >= argc) return usage();
      out_file = argv[++i];
    } else if (a.rfind("--out=", 0) == 0) {
      out_file = a.substr(6);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2) return usage();

  nlohmann::json args = nlohmann::json::object();
  if (positional.size() == 2) {
    try {
      args = nlohmann::json::parse(positional[1]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cantorio-invoke: JSON-ARGS is not valid JSON: %s\n", e.what());
      return 2;
    }
  }

  std::promise<cantorio::CommandOutcome> result;
  {
    cantorio::CommandTable table(std::make_shared<cantorio::XdgPaths>(), std::make_shared<StderrSink>());
    // As the program does at start; a download or import waits for it, a status need not.
    table.sweep_leftovers_in_background();
    table.invoke(positional[0], args, [&result](cantorio::CommandOutcome out) { result.set_value(std::move(out)); });
  }  // the table waits for the command's threads before it goes
  const cantorio::CommandOutcome out = result.get_future().get();

  if (!out.ok) {
    std::cout << out.error << std::endl;
    return 1;
  }
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&out.value)) {
    if (out_file) {
      if (!write_file(*out_file, bytes->data(), bytes->size())) {
        std::fprintf(stderr, "cantorio-invoke: cannot write %s\n", out_file->c_str());
        return 2;
      }
      return 0;
    }
    nlohmann::ordered_json summary;
    summary["bytes"] = bytes->size();
    summary["sha256"] = sha256_hex(*bytes);
    std::cout << summary.dump() << std::endl;
    return 0;
  }
  const std::string text = std::get<nlohmann::ordered_json>(out.value).dump() + "\n";
  if (out_file) {
    if (!write_file(*out_file, text.data(), text.size())) {
      std::fprintf(stderr, "cantorio-invoke: cannot write %s\n", out_file->c_str());
      return 2;
    }
    return 0;
  }
  std::cout << text << std::flush;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  cantorio::ignore_file_size_signal();
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    // Out of memory or threads: a message and a failure status rather than an abort.
    std::fprintf(stderr, "cantorio-invoke: %s\n", e.what());
    return 2;
  }
}
