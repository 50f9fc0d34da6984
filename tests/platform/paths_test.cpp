// The Linux per-user folders, resolved from HOME and the XDG variables on each call.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/xdg_paths.h"
#include "support.h"

using namespace testing_support;

namespace {

// Sets variables for one test and restores them afterwards.
class Env {
 public:
  // Puts back what set() recorded. A variable that did not exist is removed again and not left as
  // an empty string, which a program could tell apart.
  ~Env() {
    for (auto& [k, v] : saved_) {
      if (v) {
        ::setenv(k.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(k.c_str());
      }
    }
  }
  void set(const std::string& k, const std::optional<std::string>& v) {
    // Only the first call for a name records the old value. XDG_DATA_HOME is set three times in
    // one test, and saving each time would restore the test's own value.
    if (!saved_.count(k)) {
      const char* old = std::getenv(k.c_str());
      // Copied into a string at once, because the pointer from getenv may not outlive the setenv
      // below.
      saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (v) {
      ::setenv(k.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

TEST(XdgPaths, DataFolders) {
  TempDir t;
  // Declared after the folder, so it is destroyed first and HOME is restored before the folder
  // goes.
  Env env;
  env.set("HOME", t.path().string());
  env.set("XDG_DATA_HOME", std::nullopt);
  // Built once, before the later changes, so the different answers below must come from reading
  // the variables on each call.
  const cantorio::XdgPaths paths;
  const fs::path expected = t / ".local/share/com.vantroska.cantorio";
  EXPECT_EQ(paths.app_data_dir().value(), expected);
  EXPECT_EQ(paths.app_local_data_dir().value(), expected);

  env.set("XDG_DATA_HOME", (t / "xdg").string());
  EXPECT_EQ(paths.app_data_dir().value(), t / "xdg" / "com.vantroska.cantorio") << "resolved anew on each call";
  env.set("XDG_DATA_HOME", "relative/dir");
  EXPECT_EQ(paths.app_data_dir().value(), expected) << "a relative value is ignored";
}

TEST(XdgPaths, DownloadFolder) {
  TempDir t;
  Env env;
  env.set("HOME", t.path().string());
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("XDG_DOWNLOAD_DIR", std::nullopt);
  const cantorio::XdgPaths paths;
  EXPECT_EQ(paths.download_dir().value(), t / "Downloads") << "no user-dirs.dirs";

  write_file(t / ".config" / "user-dirs.dirs",
             "# written by "
             "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Escritorio\"\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
  // $HOME in the quoted value is expanded, and the desktop line before it is passed over.
  EXPECT_EQ(paths.download_dir().value(), t / "Descargas");

  write_file(t / "cfg" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/bajadas\"\n");
  env.set("XDG_CONFIG_HOME", (t / "cfg").string());
  EXPECT_EQ(paths.download_dir().value(), fs::path("/srv/bajadas"));

  // The user-dirs.dirs file is still in place, so this shows that the variable wins over it.
  env.set("XDG_DOWNLOAD_DIR", (t / "env-dl").string());
  EXPECT_EQ(paths.download_dir().value(), t / "env-dl");
}

TEST(XdgPaths, ResourceFolderIsTheExecutables) {
  const cantorio::XdgPaths paths;
  EXPECT_EQ(paths.resource_dir().value(), fs::read_symlink("/proc/self/exe").parent_path());
  // A folder given to the constructor is returned as it is, and need not exist.
  const cantorio::XdgPaths installed(fs::path("/usr/lib/cantorio"));
  EXPECT_EQ(installed.resource_dir().value(), fs::path("/usr/lib/cantorio"));
}
