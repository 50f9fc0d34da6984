// Pack installation and the import command, with ZIP files made by Info-ZIP and Python,
// and the removal of what interrupted operations leave.

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "audio_pack/download.h"
#include "audio_pack/extract.h"
#include "audio_pack/guard.h"
#include "audio_pack/import.h"
#include "audio_pack/leftovers.h"
#include "audio_pack/library_lock.h"
#include "audio_pack/pack_layout.h"
#include "support.h"

namespace ap = cantorio::audio_pack;
using namespace testing_support;
using nlohmann::json;

namespace {

// The tree of a typical pack under `dir`: Pack/<Kind>/NNN.mp3 plus a cover and a readme.
void make_pack_tree(const fs::path& dir, int per_kind) {
  for (const char* kind : {"Cantado", "INSTRUMENTAL", "acapella"}) {
    for (int i = 1; i <= per_kind; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%03d.mp3", i);
      write_file(dir / "Pack" / kind / name, std::string(kind) + name);
    }
  }
  write_file(dir / "Pack" / "portada.jpg", "jpg");
  write_file(dir / "Pack" / "cantado" / "notas.txt", "txt");
}

}  // namespace

TEST(ImportAudioZip, InfoZipPackWithTopFolderAndMixedCase) {
  TempDir t;
  Library l(t.path());
  make_pack_tree(t / "tree", 3);
  make_zip_infozip(t / "pack.zip", t / "tree");

  auto s = ap::import_audio_zip(l.app, (t / "pack.zip").string());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s.value().count_of("cantado"), 3u);
  EXPECT_EQ(s.value().count_of("instrumental"), 3u);
  EXPECT_EQ(s.value().count_of("acapella"), 3u);
  EXPECT_EQ(s.value().targetDir, l.library().string());
  EXPECT_EQ(read_file(l.library() / "instrumental" / "002.mp3"), "INSTRUMENTAL002.mp3");
  EXPECT_EQ(list_names(l.library()), (std::vector<std::string>{"acapella", "cantado", "instrumental"}))
      << "no temporary file stays behind";
  EXPECT_EQ(list_names(l.library() / "cantado"), (std::vector<std::string>{"001.mp3", "002.mp3", "003.mp3"}));
  EXPECT_TRUE(fs::exists(t / "pack.zip")) << "the pack is never touched";

  const auto events = l.sink->events();
  ASSERT_GE(events.size(), 3u);
  for (const auto& e : events) EXPECT_EQ(e.name, "audio-pack://progress");
  const auto& first = events.front().payload;
  EXPECT_EQ(first.dump(), R"({"stage":"extracting","processed":0,"total":)" +
                              std::to_string(first["total"].get<int>()) +
                              R"(,"message":"Extrayendo pistas de audio..."})");
  EXPECT_EQ(
      events.back().payload.dump(),
      R"({"stage":"done","processed":9,"total":9,"message":"Audios importados correctamente para uso sin internet."})");
}

TEST(ImportAudioZip, PythonZipVariants) {
  // Stored, deflated and forced 64-bit entries, names in CP437 and UTF-8, backslashes.
  TempDir t;
  Library l(t.path());
  make_zip_py(t / "pack.zip",
              json::array({
                  {{"name", "cantado/"}, {"dir", true}},
                  {{"name", "cantado/001.mp3"}, {"size", 70000}, {"method", "stored"}},
                  {{"name", "cantado/002.mp3"}, {"size", 70000}, {"method", "deflated"}},
                  {{"name", "instrumental/003.mp3"}, {"size", 20000}, {"method", "deflated"}, {"zip64", true}},
                  {{"name", "acapella/Canción ñ.mp3"}, {"text", "utf8"}},
                  {{"name", "acapella/Él ú.mp3"}, {"text", "cp437"}, {"cp437", true}},
                  {{"name", "Pack\\Acapella\\004.mp3"}, {"text", "backslash"}},
              }));
  auto s = ap::import_audio_zip(l.app, (t / "pack.zip").string());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s.value().totalCount, 6u);
  EXPECT_EQ(fs::file_size(l.library() / "cantado" / "002.mp3"), 70000u);
  EXPECT_EQ(fs::file_size(l.library() / "instrumental" / "003.mp3"), 20000u);
  EXPECT_EQ(read_file(l.library() / "acapella" / utf8_path("Canción ñ.mp3")), "utf8");
  EXPECT_EQ(read_file(l.library() / "acapella" / utf8_path("Él ú.mp3")), "cp437");
  EXPECT_EQ(read_file(l.library() / "acapella" / "004.mp3"), "backslash");
}

// Names without the UTF-8 flag: read as UTF-8 when they are valid UTF-8, as packs zipped
// with Info-ZIP's zip on Linux carry them, else as code page 437. The price: a code page
// 437 name whose bytes also form UTF-8 is read as UTF-8.
TEST(ImportAudioZip, NamesWithoutTheUtf8Flag) {
  TempDir t;
  Library l(t.path());
  write_file(t / "tree" / "cantado" / utf8_path("001 Canción.mp3"), "info-zip");
  make_zip_infozip(t / "pack.zip", t / "tree");
  // The fixture is what it stands for: no entry of it carries the flag.
  const auto flags =
      run_process({CANTORIO_PYTHON3, "-c",
                   "import sys, zipfile\n"
                   "print(sorted({i.flag_bits & 0x800 for i in zipfile.ZipFile(sys.argv[1]).infolist()}))",
                   tool_path(t / "pack.zip")});
  ASSERT_EQ(flags.out, "[0]\n") << flags.err;
  make_zip_py(t / "cp437.zip",
              json::array({{{"name", "acapella/Él ú.mp3"}, {"text", "not UTF-8"}, {"cp437", true}},
                           {{"name", "acapella/Canci├│n.mp3"}, {"text", "UTF-8 too"}, {"cp437", true}}}));

  ASSERT_TRUE(ap::import_audio_zip(l.app, (t / "pack.zip").string()));
  ASSERT_TRUE(ap::import_audio_zip(l.app, (t / "cp437.zip").string()));
  EXPECT_EQ(read_file(l.library() / "cantado" / utf8_path("001 Canción.mp3")), "info-zip");
  EXPECT_EQ(read_file(l.library() / "acapella" / utf8_path("Él ú.mp3")), "not UTF-8");
  EXPECT_EQ(read_file(l.library() / "acapella" / utf8_path("Canción.mp3")), "UTF-8 too");
}

TEST(ImportAudioZip, InfoZip64Archive) {
  TempDir t;
  Library l(t.path());
  write_file(t / "tree" / "cantado" / "001.mp3", std::string(100000, 'a'));
  make_zip_infozip(t / "pack.zip", t / "tree", {"-fz"});
  auto s = ap::import_audio_zip(l.app, (t / "pack.zip").string());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(read_file(l.library() / "cantado" / "001.mp3"), std::string(100000, 'a'));
}

TEST(ImportAudioZip, ReplacesTracksAndKeepsOthers) {
  TempDir t;
  Library l(t.path());
  write_file(l.library() / "cantado" / "001.mp3", "old");
  write_file(l.library() / "cantado" / "900.mp3", "mine");
  make_zip_py(t / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "new"}}}));
  ASSERT_TRUE(ap::import_audio_zip(l.app, (t / "pack.zip").string()));
  EXPECT_EQ(read_file(l.library() / "cantado" / "001.mp3"), "new");
  EXPECT_EQ(read_file(l.library() / "cantado" / "900.mp3"), "mine");
}

TEST(ImportAudioZip, Refusals) {
  TempDir t;
  Library l(t.path());
  fs::create_directories(t / "folder.zip");
  write_file(t / "text.zip", "esto no es un zip\n");
  write_file(t / "empty.zip", "");
  make_zip_py(t / "images.zip", json::array({{{"name", "portada.jpg"}, {"text", "jpg"}},
                                             {{"name", "cantado/leeme.txt"}, {"text", "txt"}}}));
  const struct {
    std::string path, error;
  } cases[] = {
      {(t / "missing.zip").string(), "El archivo ZIP seleccionado no existe."},
      {(t / "folder.zip").string(), "El archivo ZIP seleccionado no existe."},
      {"", "El archivo ZIP seleccionado no existe."},
      {(t / "text.zip").string(), "Archivo ZIP invalido: Not a zip archive"},
      {(t / "empty.zip").string(), "Archivo ZIP invalido: Not a zip archive"},
      {(t / "images.zip").string(), "El archivo ZIP no contiene pistas .mp3 en cantado/, instrumental/ ni acapella/."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto s = ap::import_audio_zip(l.app, c.path);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), c.error);
    EXPECT_FALSE(ap::PackGuard::busy()) << "every failure releases the guard";
  }
  // The kind folders are created even when the pack holds no track.
  EXPECT_EQ(list_names(l.library()), (std::vector<std::string>{"acapella", "cantado", "instrumental"}));
  EXPECT_TRUE(l.sink->payloads("done").empty()) << "no record is sent for a failure";
}

TEST(ImportAudioZip, UnresolvableDataFolder) {
  TempDir t;
  Library l(t.path());
  make_zip_py(t / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "x"}}}));
  l.paths->data.reset();
  auto s = ap::import_audio_zip(l.app, (t / "pack.zip").string());
  EXPECT_EQ(s.error(), "No se pudo resolver app_data_dir: sin carpeta");
}

TEST(ExtractPack, StopsAtAnEntryTheReaderCannotOpen) {
  TempDir t;
  Library l(t.path());
  // Entries 0-1 are plain, entry 2 is encrypted (not even a track), entry 3 a track.
  write_file(t / "tree" / "cantado" / "001.mp3", "one");
  write_file(t / "tree" / "cantado" / "002.mp3", "two");
  make_zip_infozip(t / "pack.zip", t / "tree", {"-D"});
  write_file(t / "secret" / "secreto.txt", "clave");
  ASSERT_EQ(run_process({"sh", "-c", "cd \"$0\" && zip -q -D -P pw \"$1\" secreto.txt", tool_path(t / "secret"),
                         tool_path(t / "pack.zip")})
                .exit_code,
            0);
  write_file(t / "more" / "acapella" / "003.mp3", "three");
  make_zip_infozip(t / "pack.zip", t / "more", {"-D"});

  auto r = ap::extract_pack(t / "pack.zip", l.library(), l.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Error leyendo entrada #2 del ZIP: No password provided");
  EXPECT_EQ(read_file(l.library() / "cantado" / "002.mp3"), "two") << "earlier tracks stay installed";
  EXPECT_FALSE(fs::exists(l.library() / "acapella" / "003.mp3")) << "nothing after the error is looked at";
}

TEST(ExtractPack, FileSystemFailures) {
  TempDir t;
  Library l(t.path());
  const std::string longest(251, 'a');   // 255 bytes with ".mp3": the longest legal name
  const std::string too_long(252, 'b');  // 256 bytes: the file system refuses it
  make_zip_py(t / "long.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "ok"}},
                                           {{"name", "cantado/" + longest + ".mp3"}, {"text", "longest"}},
                                           {{"name", "cantado/" + too_long + ".mp3"}, {"text", "x"}}}));
  make_zip_py(t / "one.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "x"}}}));
  const auto only_kind_folders = std::vector<std::string>{"acapella", "cantado", "instrumental"};

  // Any name the file system takes installs: the temporary file's name is short.
  auto r = ap::extract_pack(t / "long.zip", l.library(), l.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(l.library() / "cantado" / "001.mp3"), "ok");
  EXPECT_EQ(read_file(l.library() / "cantado" / (longest + ".mp3")), "longest");
  EXPECT_EQ(r.error(),
            "Error guardando " + (l.library() / "cantado" / (too_long + ".mp3")).string() + ": File name too long");
  EXPECT_EQ(list_names(l.library()), only_kind_folders) << "no temporary file stays behind";

  // A non-empty folder where the track should go: the rename fails.
  fs::remove(l.library() / "cantado" / "001.mp3");
  write_file(l.library() / "cantado" / "001.mp3" / "inside", "x");
  r = ap::extract_pack(t / "one.zip", l.library(), l.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Error guardando " + (l.library() / "cantado" / "001.mp3").string() + ": Is a directory");
  EXPECT_EQ(list_names(l.library()), only_kind_folders) << "no temporary file stays behind";

  // An empty folder there is not deleted either (only files are replaced).
  fs::remove_all(l.library() / "cantado" / "001.mp3");
  fs::create_directories(l.library() / "cantado" / "001.mp3");
  r = ap::extract_pack(t / "one.zip", l.library(), l.app);
  EXPECT_EQ(r.error(), "Error guardando " + (l.library() / "cantado" / "001.mp3").string() + ": Is a directory");
  fs::remove(l.library() / "cantado" / "001.mp3");

  // Something that is not a temporary file of ours stands at the temporary path.
  fs::create_directories(l.library() / "cantado_001.mp3.0.tmp");
  r = ap::extract_pack(t / "one.zip", l.library(), l.app);
  EXPECT_EQ(r.error(),
            "Error creando temporal " + (l.library() / "cantado_001.mp3.0.tmp").string() + ": Is a directory");
  fs::remove(l.library() / "cantado_001.mp3.0.tmp");

  // The library folder cannot hold the kind folders.
  write_file(t / "blocked" / "cantorio", "a file");
  r = ap::extract_pack(t / "one.zip", t / "blocked" / "cantorio", l.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Error creando carpeta cantado: Not a directory");

  // The ZIP cannot be opened at all.
  r = ap::extract_pack(t / "nothing.zip", l.library(), l.app);
  EXPECT_EQ(r.error(), "No se pudo abrir el archivo ZIP: No such file or directory");
}

// A track is written to a temporary file named after it ("cantado_001.mp3.5.tmp"), and
// only a name too long for the file system gets the short form. Folders standing where
// each temporary file would go make the installation fail at that track, with the path.
TEST(ExtractPack, TemporaryFilesAreNamedAfterTheirTrack) {
  TempDir t;
  Library l(t.path());
  const std::string longest(251, 'a');  // "cantado_" + 255 bytes + ".1.tmp" does not fit
  make_zip_py(t / "pack.zip", json::array({{{"name", "Pack/"}, {"dir", true}},
                                           {{"name", "Pack/Cantado/" + longest + ".mp3"}, {"text", "long"}},
                                           {{"name", "Pack/Acapella/Himno 7.MP3"}, {"text", "seven"}}}));
  // The temporary path a folder stands on, entry by entry.
  const std::string blocked[] = {(l.library() / ".install-1.tmp").string(),
                                 (l.library() / "acapella_Himno 7.MP3.2.tmp").string()};
  for (const std::string& path : blocked) {
    SCOPED_TRACE(path);
    fs::create_directories(path);
    auto r = ap::extract_pack(t / "pack.zip", l.library(), l.app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Error creando temporal " + path + ": Is a directory");
    fs::remove(path);
  }
  ASSERT_TRUE(ap::extract_pack(t / "pack.zip", l.library(), l.app));
  EXPECT_EQ(read_file(l.library() / "cantado" / (longest + ".mp3")), "long");
  EXPECT_EQ(read_file(l.library() / "acapella" / "Himno 7.MP3"), "seven");
}

// A failure the file system reports for the temporary file itself (here a read-only file
// system, injected for that one path) names it as it is: after the track, in the library.
TEST(ImportAudioZip, ErrorTextShowsTheTrackNamedTemporaryFile) {
  TempDir home;
  const auto env = isolated_env(home.path());
  const auto library = home / ".local/share/com.vantroska.cantorio/cantorio";
  make_zip_py(home / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "x"}}}));
  const fs::path temporary = library / "cantado_001.mp3.0.tmp";
  const auto r = run_process(
      {"strace", "-f", "-qq", "-o", "/dev/null", "-P", temporary.string(), "-e", "inject=openat:error=EROFS",
       CANTORIO_INVOKE_PATH, "import_audio_zip", json{{"zipPath", (home / "pack.zip").string()}}.dump()},
      env);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "Error creando temporal " + temporary.string() + ": Read-only file system\n");
  EXPECT_FALSE(fs::exists(library / "cantado" / "001.mp3"));
}

// What an interrupted installation left is removed by the next one, under the library
// lock: temporary files of both forms. Files of the user's are not, nor the pack being
// imported, nor a download's working files, which only the next download removes.
TEST(ImportAudioZip, RemovesWhatAnInterruptedInstallationLeft) {
  TempDir t;
  Library l(t.path());
  write_file(l.data() / "cantorio-audios.zip.part", "a download that failed at its last step");
  write_file(l.library() / ".install-7.tmp", "killed during a copy");
  write_file(l.library() / "cantado_001.mp3.3.tmp", "killed during a copy");
  write_file(l.library() / "notas.tmp", "the user's");
  write_file(l.library() / "cantado" / ".install-1.tmp", "not where ours lie");
  make_zip_py(l.data() / "cantorio-audios.zip", json::array({{{"name", "acapella/001.mp3"}, {"text", "x"}}}));
  const std::vector<std::string> download_files = {"cantorio", "cantorio-audios.zip", "cantorio-audios.zip.part"};

  ASSERT_TRUE(ap::import_audio_zip(l.app, (l.data() / "cantorio-audios.zip").string()));
  EXPECT_EQ(list_names(l.data()), download_files);
  EXPECT_EQ(list_names(l.library()), (std::vector<std::string>{"acapella", "cantado", "instrumental", "notas.tmp"}));
  EXPECT_TRUE(fs::exists(l.library() / "cantado" / ".install-1.tmp"));

  // A temporary file of an installation picked as the pack itself stays while it is read.
  make_zip_py(l.library() / "cantado_900.mp3.5.tmp", json::array({{{"name", "acapella/002.mp3"}, {"text", "x"}}}));
  ASSERT_TRUE(ap::import_audio_zip(l.app, (l.library() / "cantado_900.mp3.5.tmp").string()));
  EXPECT_TRUE(fs::exists(l.library() / "cantado_900.mp3.5.tmp"));
  EXPECT_EQ(list_names(l.data()), download_files);
}

// At its start the desktop program removes them and the download's working files, unless
// a download or import is running, in this process (the guard) or in another one (the
// library lock): that operation owns its partial file.
TEST(Leftovers, SweptAtStartUnlessAnOperationRuns) {
  TempDir t;
  Library l(t.path());
  const auto leave = [&] {
    write_file(l.data() / "cantorio-audios.zip.part", "3.6 GB, say");
    write_file(l.library() / "acapella_001.mp3.12.tmp", "half a track");
  };
  const std::vector<std::string> left = {"cantorio", "cantorio-audios.zip.part"};
  leave();
  {
    const auto other_process = ap::LibraryLock::try_acquire(l.data());
    ASSERT_TRUE(other_process && other_process->holds());
    ap::sweep_leftovers_at_start(l.app);
    EXPECT_EQ(list_names(l.data()), left);
    EXPECT_EQ(list_names(l.library()), (std::vector<std::string>{"acapella_001.mp3.12.tmp"}));
  }
  {
    const auto running = ap::PackGuard::try_acquire();
    ASSERT_TRUE(running);
    ap::sweep_leftovers_at_start(l.app);
    EXPECT_EQ(list_names(l.data()), left);
  }
  ap::sweep_leftovers_at_start(l.app);
  EXPECT_EQ(list_names(l.data()), (std::vector<std::string>{"cantorio"}));
  EXPECT_EQ(list_names(l.library()), (std::vector<std::string>{}));

  // Nothing was ever installed: nothing is created either.
  TempDir fresh;
  Library never(fresh.path());
  ap::sweep_leftovers_at_start(never.app);
  EXPECT_FALSE(fs::exists(never.data()));
}

TEST(ExtractPack, RefusesTracksLargerThanARecordingCanBe) {
  TempDir t;
  Library l(t.path());
  write_file(l.library() / "cantado" / "002.mp3", "kept");
  // A 1 MB pack whose one track inflates to 1 GiB, declared so in its header: refused
  // before anything is written.
  make_zip_py(t / "bomb.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "fine"}},
                                           {{"name", "cantado/002.mp3"}, {"zeros", 1 << 30}, {"method", "deflated"}}}));
  ASSERT_LT(fs::file_size(t / "bomb.zip"), 2u << 20);
  auto r = ap::extract_pack(t / "bomb.zip", l.library(), l.app);
  ASSERT_FALSE(r);
  const std::string too_large =
      "La pista " + (l.library() / "cantado" / "002.mp3").string() + " supera el limite de 200 MB por pista.";
  EXPECT_EQ(r.error(), too_large);
  EXPECT_FALSE(fs::exists(l.library() / "cantado" / "001.mp3")) << "nothing is installed";
  EXPECT_EQ(read_file(l.library() / "cantado" / "002.mp3"), "kept");
  EXPECT_TRUE(l.sink->events().empty());

  // A header that understates the size: the copy stops once the limit is passed.
  make_zip_py(t / "liar.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "fine"}},
                                           {{"name", "cantado/002.mp3"},
                                            {"zeros", ap::kMaxTrackBytes + (1 << 20)},
                                            {"method", "deflated"},
                                            {"declared_size", 1000}}}));
  r = ap::extract_pack(t / "liar.zip", l.library(), l.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), too_large);
  EXPECT_EQ(read_file(l.library() / "cantado" / "001.mp3"), "fine");
  EXPECT_EQ(read_file(l.library() / "cantado" / "002.mp3"), "kept");
  EXPECT_EQ(list_names(l.library()), (std::vector<std::string>{"acapella", "cantado", "instrumental"}))
      << "the partial copy is removed";

  // Exactly the limit is a recording.
  make_zip_py(t / "limit.zip",
              json::array({{{"name", "cantado/003.mp3"}, {"zeros", ap::kMaxTrackBytes}, {"method", "deflated"}}}));
  ASSERT_TRUE(ap::extract_pack(t / "limit.zip", l.library(), l.app));
  EXPECT_EQ(fs::file_size(l.library() / "cantado" / "003.mp3"), ap::kMaxTrackBytes);
}

TEST(ExtractPack, RefusesAPackTheDiskCannotTake) {
  TempDir t;
  Library l(t.path());
  fs::create_directories(l.library());
  const auto free_bytes = fs::space(l.library()).available;
  // Entries that each declare 150 MB (their data is tiny): together more than the disk has.
  const std::uint64_t declared = 150ull << 20;
  const std::uint64_t count = free_bytes / declared + 2;
  json entries = json::array();
  for (std::uint64_t i = 1; i <= count; ++i) {
    entries.push_back({{"name", "cantado/" + std::to_string(i) + ".mp3"}, {"text", "x"}, {"declared_size", declared}});
  }
  make_zip_py(t / "huge.zip", entries);
  auto r = ap::extract_pack(t / "huge.zip", l.library(), l.app);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("No hay espacio suficiente en disco para instalar los audios en " +
                                    l.library().string() + ": se necesitan "))
      << r.error();
  EXPECT_TRUE(r.error().ends_with(" MB libres.")) << r.error();
  EXPECT_EQ(ap::count_tracks(l.library() / "cantado").value().count, 0u) << "nothing is installed";
  EXPECT_TRUE(l.sink->events().empty());
}

TEST(ExtractPack, CorruptedTrackDataIsAWriteError) {
  TempDir t;
  Library l(t.path());
  make_zip_py(t / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"size", 50000}, {"method", "stored"}}}));
  // Flip one byte in the middle of the stored data: the checksum no longer matches.
  std::string bytes = read_file(t / "pack.zip");
  bytes[25000] = static_cast<char>(bytes[25000] ^ 0x55);
  write_file(t / "pack.zip", bytes);
  auto r = ap::extract_pack(t / "pack.zip", l.library(), l.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Error escribiendo " + (l.library() / "cantado" / "001.mp3").string() + ": CRC error");
  EXPECT_FALSE(fs::exists(l.library() / "cantado" / "001.mp3")) << "no half-written track under its final name";
  EXPECT_EQ(list_names(l.library()), (std::vector<std::string>{"acapella", "cantado", "instrumental"}))
      << "nor a temporary one";
}

TEST(ExtractPack, ProgressIsThrottledAndCountsEntries) {
  TempDir t;
  Library l(t.path());
  json entries = json::array();
  for (int i = 1; i <= 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "cantado/%03d.mp3", i);
    entries.push_back({{"name", name}, {"text", "x"}});
  }
  entries.push_back({{"name", "leeme.txt"}, {"text", "trailing, skipped"}});
  make_zip_py(t / "pack.zip", entries);

  ASSERT_TRUE(ap::extract_pack(t / "pack.zip", l.library(), l.app));
  const auto records = l.sink->payloads("extracting");
  ASSERT_GE(records.size(), 1u);
  EXPECT_EQ(records.front()["total"], 201);
  // One record per 120 ms, not one per track (the margin absorbs scheduling delays).
  EXPECT_GE(l.sink->shortest_gap("extracting"), std::chrono::milliseconds(100));
  for (const auto& r : records) {
    EXPECT_EQ(r["total"], 201);
    EXPECT_LT(r["processed"].get<int>(), 201) << "the skipped last entry sends no record";
  }
}

TEST(ExtractPack, LastEntryAlwaysReports) {
  TempDir t;
  Library l(t.path());
  make_zip_py(t / "pack.zip", json::array({{{"name", "leeme.txt"}, {"text", "x"}},
                                           {{"name", "cantado/001.mp3"}, {"text", "a"}},
                                           {{"name", "acapella/001.mp3"}, {"text", "b"}}}));
  ASSERT_TRUE(ap::extract_pack(t / "pack.zip", l.library(), l.app));
  const auto records = l.sink->payloads();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front()["processed"], 0);
  EXPECT_EQ(records.back().dump(),
            R"({"stage":"extracting","processed":3,"total":3,"message":"Extrayendo audios (2 pistas)..."})");
}

TEST(ImportAudioZip, FailedExtractionTask) {
  TempDir t;
  Library l(t.path());
  make_zip_py(t / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "x"}}}));
  l.app.blocking = [](const std::function<void()>&) {};  // the task is dropped without running
  auto s = ap::import_audio_zip(l.app, (t / "pack.zip").string());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("Fallo tarea de extraccion: ")) << s.error();
  EXPECT_GT(s.error().size(), std::string("Fallo tarea de extraccion: ").size());
  EXPECT_FALSE(ap::PackGuard::busy());

  l.app.blocking = [](const std::function<void()>&) { throw std::bad_alloc(); };
  s = ap::import_audio_zip(l.app, (t / "pack.zip").string());
  EXPECT_EQ(s.error(), "Fallo tarea de extraccion: std::bad_alloc");
}

TEST(ImportAudioZip, GuardLetsOnlyOneOperationRun) {
  TempDir t;
  make_zip_py(t / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "x"}}}));

  // The first import stops at its first progress record until the others have tried.
  struct GateSink final : cantorio::EventSink {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, open = false;
    void emit(std::string_view, const nlohmann::ordered_json&) noexcept override {
      std::unique_lock lock(m);
      reached = true;
      cv.notify_all();
      cv.wait(lock, [this] { return open; });
    }
  };
  auto gate = std::make_shared<GateSink>();
  Library first(t / "a");
  first.app.events = gate;
  Library second(t / "b");
  write_file(second.data() / "cantorio-audios.zip", "leftover of another run");

  cantorio::Outcome<ap::AudioStatus> first_result = cantorio::Failure{"not run"};
  std::thread runner([&] { first_result = ap::import_audio_zip(first.app, (t / "pack.zip").string()); });
  {
    std::unique_lock lock(gate->m);
    gate->cv.wait(lock, [&] { return gate->reached; });
  }
  auto import2 = ap::import_audio_zip(second.app, (t / "pack.zip").string());
  auto download = ap::download_audio_pack(second.app, "https://127.0.0.1:1/cantorio-audios.zip");
  {
    std::lock_guard lock(gate->m);
    gate->open = true;
  }
  gate->cv.notify_all();
  runner.join();

  EXPECT_EQ(import2.error(), "Ya hay una descarga o importacion de audios en curso.");
  EXPECT_EQ(download.error(), "Ya hay una descarga o importacion de audios en curso.");
  EXPECT_TRUE(second.sink->events().empty());
  EXPECT_TRUE(fs::exists(second.data() / "cantorio-audios.zip")) << "a refused download deletes nothing";
  EXPECT_FALSE(fs::exists(second.library()));
  ASSERT_TRUE(first_result) << first_result.error();
  EXPECT_EQ(first_result.value().totalCount, 1u);
  EXPECT_FALSE(ap::PackGuard::busy());
}
