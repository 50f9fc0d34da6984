// Where the program looks for a library shipped with it: beside the executable in a
// development build, in <prefix>/share/cantorio when installed as <prefix>/lib/cantorio/cantorio.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/xdg_paths.h"

namespace fs = std::filesystem;

namespace {

TEST(InstalledLayout, ResourceDirForExecutable) {
  struct Case {
    const char* exe;
    const char* expected;
  };
  const Case cases[] = {
      // The package's layout, and the same under another prefix.
      {"/usr/lib/cantorio/cantorio", "/usr/share/cantorio"},
      {"/opt/x/lib/cantorio/cantorio", "/opt/x/share/cantorio"},
      {"/usr/lib64/cantorio/cantorio", "/usr/share/cantorio"},
      {"/usr/libexec/cantorio/cantorio", "/usr/share/cantorio"},
      // Development builds and anything else: the executable's own folder.
      {"/work/main/build/cantorio", "/work/main/build"},
      {"/home/ana/cantorio/cantorio", "/home/ana/cantorio"},
      {"/usr/lib/otro/cantorio", "/usr/lib/otro"},
      {"/usr/bin/cantorio", "/usr/bin"},
      {"/cantorio", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cantorio::resource_dir_for_executable(c.exe), fs::path(c.expected)) << c.exe;
  }
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "cantorio-layout-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_track(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "ID3 not really audio";
}

// Runs a copy of the headless runner placed at `exe` and returns its status record.
nlohmann::json status_from(const fs::path& exe, const fs::path& home) {
  fs::create_directories(exe.parent_path());
  fs::copy_file(CANTORIO_INVOKE_PATH, exe, fs::copy_options::overwrite_existing);
  const std::string cmd = "env -u XDG_DATA_HOME -u XDG_DOWNLOAD_DIR -u XDG_CONFIG_HOME HOME='" + home.string() + "' '" +
                          exe.string() + "' get_audio_status 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  return nlohmann::json::parse(out);
}

// The same program binary, placed in the package's layout, reports the library shipped
// in <prefix>/share/cantorio; placed in a build folder, the library beside it.
TEST(InstalledLayout, ProgramFindsTheShippedLibrary) {
  TempDir t;
  const fs::path home = t.path() / "home";
  fs::create_directories(home);

  const fs::path prefix = t.path() / "usr";
  write_track(prefix / "share" / "cantorio" / "cantorio" / "cantado" / "001.mp3");
  write_track(prefix / "share" / "cantorio" / "cantorio" / "acapella" / "001.mp3");
  nlohmann::json installed = status_from(prefix / "lib" / "cantorio" / "cantorio", home);
  EXPECT_EQ(installed["targetDir"], (prefix / "share" / "cantorio" / "cantorio").string());
  EXPECT_EQ(installed["totalCount"], 2);

  const fs::path dev = t.path() / "build";
  write_track(dev / "cantorio" / "instrumental" / "007.mp3");
  nlohmann::json development = status_from(dev / "cantorio-invoke", home);
  EXPECT_EQ(development["targetDir"], (dev / "cantorio").string());
  EXPECT_EQ(development["totalCount"], 1);
}

}  // namespace
