// Library layout and status: track rules, the candidate folders, the Downloads probe, and
// a library that cannot be read.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "audio_pack/read_track.h"
#include "audio_pack/status.h"
#include "support.h"

namespace ap = cantorio::audio_pack;
using namespace testing_support;

TEST(AudioStatusRecord, KeysInOrderAndNullZip) {
  ap::AudioStatus s;
  s.targetDir = "/x/cantorio";
  EXPECT_EQ(s.to_json().dump(),
            R"({"ready":false,"cantadoCount":0,"instrumentalCount":0,"acapellaCount":0,"totalCount":0,)"
            R"("installedBytes":0,"targetDir":"/x/cantorio","foundDownloadZip":null})");
  s.ready = true;
  s.counts[0] = 18446744073709551615ull;  // cantado
  s.foundDownloadZip = "/d/cantorio-audios.zip";
  EXPECT_EQ(s.to_json()["cantadoCount"].dump(), "18446744073709551615");
  EXPECT_EQ(s.to_json()["foundDownloadZip"], "/d/cantorio-audios.zip");
}

TEST(CountTracks, OnlyNonEmptyRegularMp3FilesDirectlyInTheFolder) {
  TempDir t;
  const auto k = t / "cantado";
  write_file(k / "001.MP3", "abcd");                 // counts: any letter case
  write_file(k / "002.mP3", "ab");                   // counts
  write_file(k / "003.mp3", "");                     // empty: no
  write_file(k / "notas.txt", "abc");                // not mp3: no
  write_file(k / ".mp3", "abc");                     // a leading dot starts no extension: no
  write_file(k / "004.mp3.bak", "abc");              // no
  fs::create_directories(k / "005.mp3");             // a folder: no
  write_file(k / "extra" / "006.mp3", "abc");        // in a sub-folder: no
  fs::create_symlink(k / "001.MP3", k / "007.mp3");  // a link: no
  const auto c = ap::count_tracks(k);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c.value().count, 2u);
  EXPECT_EQ(c.value().bytes, 6u);

  EXPECT_EQ(ap::count_tracks(t / "missing").value().count, 0u);
  write_file(t / "file", "x");
  EXPECT_EQ(ap::count_tracks(t / "file").value().count, 0u);
}

// The status counts only what reading will open: a kind folder that is a link, or a
// track that is a link, is no part of the library for either.
TEST(ComputeAudioStatus, CountsOnlyTracksThatCanBeRead) {
  TempDir t;
  Library l(t.path());
  const auto lib = l.library();
  write_file(lib / "cantado" / "001.mp3", "cantado 1");
  fs::create_symlink(lib / "cantado" / "001.mp3", lib / "cantado" / "002.mp3");
  write_file(t / "elsewhere" / "001.mp3", "instrumental 1");
  write_file(t / "elsewhere" / "002.mp3", "instrumental 2");
  fs::create_symlink(t / "elsewhere", lib / "instrumental");
  write_file(lib / "acapella" / "001.mp3", "acapella 1");

  auto s = ap::compute_audio_status(l.app);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s.value().count_of("cantado"), 1u);
  EXPECT_EQ(s.value().count_of("instrumental"), 0u);
  EXPECT_EQ(s.value().count_of("acapella"), 1u);
  EXPECT_EQ(s.value().installedBytes, 9u + 10u);

  const struct {
    const char* kind;
    const char* name;
    std::string read;
  } cases[] = {
      {"cantado", "001.mp3", "cantado 1"},
      {"cantado", "002.mp3", "Archivo no encontrado: " + (lib / "cantado" / "002.mp3").string()},
      {"instrumental", "001.mp3", "Archivo no encontrado: " + (lib / "instrumental" / "001.mp3").string()},
      {"acapella", "001.mp3", "acapella 1"},
  };
  for (const auto& c : cases) {
    auto r = ap::read_hymn_audio(l.app, c.kind, c.name);
    EXPECT_EQ(r ? std::string(r.value().begin(), r.value().end()) : r.error(), c.read) << c.kind << "/" << c.name;
  }
}

// A library that the program itself cannot open files to read is not an empty one: with
// no descriptor left the status fails with its reason instead of reporting 0 tracks for a full library (and
// so inviting a download of all of it). Each run of the headless runner gets a lower
// limit; whatever a run manages, it never reports a count other than the real one.
TEST(ComputeAudioStatus, UnreadableLibraryIsAnErrorNotAnEmptyOne) {
#ifdef _WIN32
  GTEST_SKIP() << "prlimit and the XDG folders of the headless runner are Linux";
#endif
  TempDir home;
  const auto env = isolated_env(home.path());
  const auto lib = home / ".local/share/com.vantroska.cantorio/cantorio";
  for (const char* kind : {"cantado", "instrumental", "acapella"}) make_tracks(lib, kind, 4);
  bool failed_with_reason = false;
  for (int limit = 64; limit >= 3; --limit) {
    SCOPED_TRACE("descriptor limit " + std::to_string(limit));
    std::vector<std::string> argv = {"prlimit", "--nofile=" + std::to_string(limit), CANTORIO_INVOKE_PATH,
                                     "get_audio_status"};
    const auto r = run_process(argv, env);
    if (r.exit_code == 0) {
      EXPECT_EQ(nlohmann::json::parse(r.out)["totalCount"], 12) << r.out;
      continue;
    }
    if (r.out.starts_with("No se pudo leer la carpeta de audios ")) {
      // The library folder or one of its kind folders, and the system's reason.
      EXPECT_TRUE(r.out.starts_with("No se pudo leer la carpeta de audios " + lib.string())) << r.out;
      EXPECT_TRUE(r.out.ends_with(": Too many open files\n")) << r.out;
      failed_with_reason = true;
    }
  }
  EXPECT_TRUE(failed_with_reason) << "some limit lets the runner start but not read the library";
}

// The states a kind folder or the library folder can be in, seen by the headless runner.
// Missing, unreadable, unsearchable, linked or not a folder: each counts as empty and the
// status still succeeds with the other folders' tracks. Root reads any folder whatever its
// mode, so as root the runner goes without the capabilities that let it.
TEST(ComputeAudioStatus, FolderStatesThatCountAsEmpty) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits and the XDG folders of the headless runner are Linux";
#else
  struct Case {
    const char* what;
    const char* folder;  // relative to the library folder; "." for the library folder itself
    void (*make)(const fs::path& folder, const fs::path& elsewhere);
    std::uint64_t cantado, instrumental, acapella;
  };
  const auto unreadable = [](const fs::path& f, const fs::path&) {
    make_tracks(f.parent_path(), f.filename().string(), 3);
    fs::permissions(f, fs::perms::none);
  };
  const auto unsearchable = [](const fs::path& f, const fs::path&) {
    make_tracks(f.parent_path(), f.filename().string(), 3);
    fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  };
  const Case cases[] = {
      {"missing", "instrumental", [](const fs::path&, const fs::path&) {}, 2, 0, 2},
      {"no permission to list it", "instrumental", unreadable, 2, 0, 2},
      {"readable but not searchable", "acapella", unsearchable, 2, 2, 0},
      {"a link to a folder of tracks", "instrumental",
       [](const fs::path& f, const fs::path& elsewhere) {
         make_tracks(elsewhere, "instrumental", 3);
         fs::create_symlink(elsewhere / "instrumental", f);
       },
       2, 0, 2},
      {"a file where the folder should be", "acapella",
       [](const fs::path& f, const fs::path&) { write_file(f, "not a folder"); }, 2, 2, 0},
      {"the library folder itself unreadable", ".",
       [](const fs::path& f, const fs::path&) { fs::permissions(f, fs::perms::none); }, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    const auto lib = home / ".local/share/com.vantroska.cantorio/cantorio";
    for (const char* kind : {"cantado", "instrumental", "acapella"}) {
      if (std::string_view(c.folder) != kind) make_tracks(lib, kind, 2);
    }
    const fs::path folder = std::string_view(c.folder) == "." ? lib : lib / c.folder;
    c.make(folder, home / "elsewhere");

    std::vector<std::string> argv = {CANTORIO_INVOKE_PATH, "get_audio_status"};
    if (::geteuid() == 0) argv.insert(argv.begin(), {"setpriv", "--bounding-set=-dac_override,-dac_read_search"});
    const auto r = run_process(argv, isolated_env(home.path()));
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, ec);  // so that the folder can be removed
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto s = nlohmann::json::parse(r.out);
    EXPECT_EQ(s["cantadoCount"], c.cantado) << r.out;
    EXPECT_EQ(s["instrumentalCount"], c.instrumental) << r.out;
    EXPECT_EQ(s["acapellaCount"], c.acapella) << r.out;
    EXPECT_EQ(s["totalCount"], c.cantado + c.instrumental + c.acapella) << r.out;
    EXPECT_EQ(s["targetDir"], lib.string()) << r.out;
  }
#endif
}

TEST(ScanLibrary, ReadyNeedsSixHundredInEveryKind) {
  TempDir t;
  const auto lib = t / "cantorio";
  make_tracks(lib, "cantado", 600, 1);
  make_tracks(lib, "instrumental", 600, 2);
  make_tracks(lib, "acapella", 599, 1);
  ap::AudioStatus s = ap::scan_library(lib).value();
  EXPECT_FALSE(s.ready);
  EXPECT_EQ(s.count_of("cantado"), 600u);
  EXPECT_EQ(s.count_of("instrumental"), 600u);
  EXPECT_EQ(s.count_of("acapella"), 599u);
  EXPECT_EQ(s.totalCount, 1799u);
  EXPECT_EQ(s.installedBytes, 600u + 1200u + 599u);
  EXPECT_EQ(s.targetDir, lib.string());
  EXPECT_FALSE(s.foundDownloadZip);

  make_tracks(lib, "acapella", 600, 1);
  EXPECT_TRUE(ap::scan_library(lib).value().ready);
}

TEST(ComputeAudioStatus, NoLibraryAnywhereReportsThePrimaryFolder) {
  TempDir t;
  Library l(t.path());
  l.paths->local = t / "local";
  l.paths->resources = t / "res";
  auto s = ap::compute_audio_status(l.app);
  ASSERT_TRUE(s);
  EXPECT_EQ(s.value().to_json().dump(),
            R"({"ready":false,"cantadoCount":0,"instrumentalCount":0,"acapellaCount":0,"totalCount":0,)"
            R"("installedBytes":0,"targetDir":")" +
                (t / "data" / "cantorio").string() + R"(","foundDownloadZip":null})");
  EXPECT_FALSE(fs::exists(t / "data")) << "the status creates nothing";
}

TEST(ComputeAudioStatus, CandidateOrderAndTieRule) {
  struct Case {
    const char* what;
    int primary, local, resource;  // tracks per kind; -1: the folder does not exist
    const char* expected;          // "data", "local" or "res"
    bool ready;
  };
  const Case cases[] = {
      {"resource complete beats a partial primary", 10, -1, 600, "res", true},
      {"tie keeps the primary", 5, 5, -1, "data", false},
      {"empty primary, local has tracks", 0, 3, -1, "local", false},
      {"missing primary, most tracks win", -1, 2, 3, "res", false},
      {"first complete folder wins", 1, 600, 600, "local", true},
      {"primary with more tracks stays", 4, 2, 1, "data", false},
      {"complete primary is returned at once", 600, 700, 700, "data", true},
      {"nothing anywhere gives the primary", -1, 0, 0, "data", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    Library l(t.path());
    l.paths->local = t / "local";
    l.paths->resources = t / "res";
    const std::pair<const char*, int> folders[] = {{"data", c.primary}, {"local", c.local}, {"res", c.resource}};
    for (auto [dir, n] : folders) {
      if (n < 0) continue;
      fs::create_directories(t / dir / "cantorio");
      for (const char* kind : {"cantado", "instrumental", "acapella"}) make_tracks(t / dir / "cantorio", kind, n);
    }
    auto s = ap::compute_audio_status(l.app);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.value().targetDir, (t / c.expected / "cantorio").string());
    EXPECT_EQ(s.value().ready, c.ready);
  }
}

TEST(ComputeAudioStatus, UnresolvableFolders) {
  TempDir t;
  Library l(t.path());
  // Local and resource folders that cannot be resolved are skipped silently.
  l.paths->local.reset();
  l.paths->resources.reset();
  l.paths->downloads.reset();
  make_tracks(l.library(), "cantado", 2);
  auto s = ap::compute_audio_status(l.app);
  ASSERT_TRUE(s);
  EXPECT_EQ(s.value().count_of("cantado"), 2u);
  EXPECT_FALSE(s.value().foundDownloadZip);

  l.paths->data.reset();
  l.paths->error = "HOME no esta definido";
  auto failed = ap::compute_audio_status(l.app);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No se pudo resolver app_data_dir: HOME no esta definido");
  EXPECT_EQ(ap::primary_library_dir(l.app).error(), "No se pudo resolver app_data_dir: HOME no esta definido");
}

TEST(ComputeAudioStatus, DownloadedPackProbe) {
  TempDir t;
  Library l(t.path());
  const fs::path zip = t / "Downloads" / "cantorio-audios.zip";

  fs::create_directories(zip);  // a folder of that name is not the pack
  EXPECT_FALSE(ap::compute_audio_status(l.app).value().foundDownloadZip);
  fs::remove(zip);

  write_file(t / "elsewhere.zip", "PK");
  fs::create_symlink(t / "elsewhere.zip", zip);  // links are followed
  EXPECT_EQ(ap::compute_audio_status(l.app).value().foundDownloadZip, zip.string());
  fs::remove(zip);

  // A complete library and a downloaded pack are both reported; the page decides.
  write_file(zip, "PK");
  for (const char* kind : {"cantado", "instrumental", "acapella"}) make_tracks(l.library(), kind, 600, 1);
  auto s = ap::compute_audio_status(l.app);
  EXPECT_TRUE(s.value().ready);
  EXPECT_EQ(s.value().foundDownloadZip, zip.string());
}

TEST(ComputeAudioStatus, PathsThatAreNotUtf8AreReportedLossily) {
  TempDir t;
  Library l(t.path());
  l.paths->data = t /
                  "dat\xff"
                  "a";
  auto s = ap::compute_audio_status(l.app);
  ASSERT_TRUE(s);
  EXPECT_EQ(s.value().targetDir, (t /
                                  "dat\xEF\xBF\xBD"
                                  "a" /
                                  "cantorio")
                                     .string());
  EXPECT_NO_THROW(s.value().to_json().dump());
}
