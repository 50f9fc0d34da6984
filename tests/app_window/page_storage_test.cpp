// The program's copy of the app window's page storage: what a save keeps and a later run
// reads back, what it refuses (too large, not texts) without losing the copy before it,
// the file private and replaced in one step, and the odd things that may sit in its
// place (a folder, a pipe, a link, a file too large, text that is no copy) read as no
// copy without waiting.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include "shell/app_window/page_storage.h"
#include "support.h"

using cantorio::test::TempDir;
namespace aw = cantorio::shell::app_window;
namespace fs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const json kKeys = {{"cantorio-modo", "pista"},
                    {"cantorio_recent_hymns_v1", R"([{"number":7,"title":"Santo"}])"},
                    {"app-color-mode", "light"},
                    {"ñandú", "¡sí! \"comillas\" y \\ barras"}};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The copy's keys as a plain object, for comparing.
json keys_of(const aw::PageStorageCopy& copy) {
  const ojson read = copy.read();
  return read.is_null() ? json() : json::parse(read["keys"].dump());
}

}  // namespace

TEST(PageStorageCopy, KeepsTheKeysPrivatelyForTheNextRun) {
  TempDir dir;
  const fs::path file = dir / "app-window-storage.json";
  std::string first;
  {
    aw::PageStorageCopy copy(file);
    EXPECT_EQ(copy.revision(), "");
    EXPECT_TRUE(copy.read().is_null());
    const auto saved = copy.save(kKeys);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value().size(), 16u);
    EXPECT_EQ(copy.revision(), saved.value());
    EXPECT_EQ(keys_of(copy), kKeys);
    first = saved.value();
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(fs::path(file.string() + ".tmp")));

  aw::PageStorageCopy again(file);
  EXPECT_EQ(again.revision(), first);
  EXPECT_EQ(keys_of(again), kKeys);
  // Every save is a new revision, even of the same keys: a page tells copies apart by it.
  const auto next = again.save(kKeys);
  ASSERT_TRUE(next.ok());
  EXPECT_NE(next.value(), first);
  // An empty storage is a copy too (a page that removed everything).
  ASSERT_TRUE(again.save(json::object()).ok());
  EXPECT_EQ(aw::PageStorageCopy(file).read()["keys"], ojson::object());
}

TEST(PageStorageCopy, RefusesWhatItCannotKeepAndKeepsTheCopyBefore) {
  TempDir dir;
  const fs::path file = dir / "copy.json";
  aw::PageStorageCopy copy(file);
  ASSERT_TRUE(copy.save(kKeys).ok());
  const std::string revision = copy.revision();
  const std::string on_disk = read_text(file);

  const struct {
    const char* what;
    json keys;
  } cases[] = {
      {"no object", json::array({"a"})},
      {"nothing", json()},
      {"a value that is no text", json{{"a", 1}}},
      {"a value that is an object", json{{"a", json::object()}}},
      {"larger than the bound", json{{"big", std::string(aw::kMaxPageStorageBytes, 'x')}}},
      {"just over the bound once quoted", json{{"q", std::string(aw::kMaxPageStorageBytes / 2 + 8, '"')}}},
  };
  for (const auto& c : cases) {
    const auto saved = copy.save(c.keys);
    EXPECT_FALSE(saved.ok()) << c.what;
    EXPECT_FALSE(saved.error().empty()) << c.what;
    EXPECT_EQ(copy.revision(), revision) << c.what;
    EXPECT_EQ(keys_of(copy), kKeys) << c.what;
    EXPECT_EQ(read_text(file), on_disk) << c.what;
  }
  // Just under the bound is kept.
  const std::size_t overhead = json{{"revision", std::string(16, '0')}, {"keys", {{"big", ""}}}}.dump().size();
  EXPECT_TRUE(copy.save(json{{"big", std::string(aw::kMaxPageStorageBytes - overhead, 'x')}}).ok());
}

TEST(PageStorageCopy, AFailedWriteLeavesTheFileAsItWasAndSaysSo) {
  TempDir dir;
  const fs::path file = dir / "copy.json";
  aw::PageStorageCopy copy(file);
  ASSERT_TRUE(copy.save(kKeys).ok());
  const std::string on_disk = read_text(file);
  // The temporary's name taken by a folder: the new copy cannot be written.
  fs::create_directory(file.string() + ".tmp");
  const auto saved = copy.save(json{{"a", "b"}});
  EXPECT_FALSE(saved.ok());
  EXPECT_NE(saved.error().find("could not be written"), std::string::npos) << saved.error();
  EXPECT_EQ(read_text(file), on_disk);
  EXPECT_EQ(keys_of(copy), kKeys);
  fs::remove(file.string() + ".tmp");

  // A folder in the copy's place: read as no copy, and a save says it failed.
  TempDir other;
  const fs::path taken = other / "copy.json";
  fs::create_directory(taken);
  aw::PageStorageCopy blocked(taken);
  EXPECT_TRUE(blocked.read().is_null());
  EXPECT_FALSE(blocked.save(kKeys).ok());
  EXPECT_TRUE(fs::is_directory(taken));
  EXPECT_FALSE(fs::exists(taken.string() + ".tmp"));
  // A temporary left by a write that was cut short is written over.
  TempDir third;
  write_text(third / "copy.json.tmp", "half a cop");
  aw::PageStorageCopy fresh(third / "copy.json");
  ASSERT_TRUE(fresh.save(kKeys).ok());
  EXPECT_EQ(keys_of(aw::PageStorageCopy(third / "copy.json")), kKeys);
}

TEST(PageStorageCopy, OddThingsInItsPlaceReadAsNoCopyWithoutWaiting) {
  TempDir good_dir;
  const fs::path good = good_dir / "copy.json";
  ASSERT_TRUE(aw::PageStorageCopy(good).save(kKeys).ok());
  const std::string valid = read_text(good);

  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"nothing there", [](const fs::path&) {}},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to a valid copy", [&](const fs::path& p) { fs::create_symlink(good, p); }},
      {"a file too large",
       [&](const fs::path& p) {
         write_text(p, valid.substr(0, valid.size() - 2) + std::string(aw::kMaxPageStorageBytes, ' ') + "}}");
       }},
      {"empty", [](const fs::path& p) { write_text(p, ""); }},
      {"no JSON", [](const fs::path& p) { write_text(p, "{\"revision\":"); }},
      {"nested too deep",
       [](const fs::path& p) { write_text(p, std::string(100000, '[') + std::string(100000, ']')); }},
      {"no revision", [](const fs::path& p) { write_text(p, R"({"keys":{"a":"b"}})"); }},
      {"a revision of another form", [](const fs::path& p) { write_text(p, R"({"revision":"12","keys":{"a":"b"}})"); }},
      {"keys that are no texts",
       [](const fs::path& p) { write_text(p, R"({"revision":"0123456789abcdef","keys":{"a":1}})"); }},
      {"keys that are a list",
       [](const fs::path& p) { write_text(p, R"({"revision":"0123456789abcdef","keys":[]})"); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir / "copy.json";
    c.make(file);
    // A pipe opened for reading the ordinary way would wait for a writer forever.
    auto made = std::async(std::launch::async, [&] { return std::make_unique<aw::PageStorageCopy>(file); });
    ASSERT_EQ(made.wait_for(10s), std::future_status::ready) << c.what;
    const auto copy = made.get();
    EXPECT_EQ(copy->revision(), "") << c.what;
    EXPECT_TRUE(copy->read().is_null()) << c.what;
  }
  // And a file of the right form is read.
  EXPECT_EQ(keys_of(aw::PageStorageCopy(good)), kKeys);
}
