// cantorio-invoke: runs one of the program's commands without a window, for tests and
// support. It uses the same command table and the same per-user folders as the program.
//
//   cantorio-invoke NAME [JSON-ARGS] [--out FILE]
//
// Success: the command's JSON value on stdout, exit 0. For read_hymn_audio the byte
// count and SHA-256 are printed instead ({"bytes":N,"sha256":"..."}), or with --out the
// raw bytes are written to FILE. Failure: the error text on stdout, exit 1. Every event
// goes to stderr as one line: the event name, a blank, its JSON payload.

#ifdef _WIN32
#include <windows.h>
// clang-format off: these need windows.h first.
#include <bcrypt.h>
#include <shellapi.h>
// clang-format on
#else
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "platform/file_size_signal.h"
#include "platform/files.h"
#ifdef _WIN32
#include "platform/windows/known_folder_paths.h"
#include "platform/windows/utf16.h"
#else
#include "platform/linux/xdg_paths.h"
#endif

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

#ifdef _WIN32
using UserPaths = cantorio::KnownFolderPaths;
#else
using UserPaths = cantorio::XdgPaths;
#endif

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
#ifdef _WIN32
  unsigned char digest[32];
  const unsigned int len = sizeof digest;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
            BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    ok = BCRYPT_SUCCESS(::BCryptHashData(hash, const_cast<PUCHAR>(bytes.data() + done), chunk, 0));
    done += chunk;
  }
  ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
  if (hash) ::BCryptDestroyHash(hash);
  if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) throw std::runtime_error("SHA-256 unavailable");
#else
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
#endif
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
  std::ofstream out(cantorio::platform::path_from_utf8(path), std::ios::binary | std::ios::trunc);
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

  nlohmann::ordered_json args = nlohmann::ordered_json::object();
  if (positional.size() == 2) {
    try {
      args = nlohmann::ordered_json::parse(positional[1]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cantorio-invoke: JSON-ARGS is not valid JSON: %s\n", e.what());
      return 2;
    }
  }

  std::promise<cantorio::CommandOutcome> result;
  {
    cantorio::CommandTable table(std::make_shared<UserPaths>(), std::make_shared<StderrSink>());
    // No sweep of leftovers as the desktop program makes at its start: one command, and a
    // status or a track read removes nothing; a download removes its own working files.
    table.invoke(positional[0], args, [&result](cantorio::CommandOutcome out) { result.set_value(std::move(out)); });
  }  // the table waits for the command's threads before it goes
  const cantorio::CommandOutcome out = result.get_future().get();

  if (!out) {
    std::cout << out.error() << std::endl;
    return 1;
  }
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&out.value())) {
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
  const std::string text = std::get<nlohmann::ordered_json>(out.value()).dump() + "\n";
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
#ifdef _WIN32
    // The narrow arguments are in the ANSI code page: the wide ones, as UTF-8, carry
    // every name (a library path or a track name in any script).
    (void)argv;
    int wide_count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &wide_count);
    if (!wide) return 2;
    std::vector<std::string> utf8;
    for (int i = 0; i < wide_count; ++i) utf8.push_back(cantorio::platform::utf8_from_utf16(wide[i]));
    ::LocalFree(wide);
    std::vector<char*> args;
    for (std::string& a : utf8) args.push_back(a.data());
    args.push_back(nullptr);
    return run(wide_count, args.data());
#else
    return run(argc, argv);
#endif
  } catch (const std::exception& e) {
    // Out of memory or threads: a message and a failure status rather than an abort.
    std::fprintf(stderr, "cantorio-invoke: %s\n", e.what());
    return 2;
  }
}
