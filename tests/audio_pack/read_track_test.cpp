// Track reading: kind mapping, the final-component rule, the number fallback, links and
// the size bound.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "audio_pack/pack_layout.h"
#include "audio_pack/read_track.h"
#include "support.h"

namespace ap = cantorio::audio_pack;
using namespace testing_support;

// Matching ignores letter case but doesn't trim or correct: "acapella " with its trailing space
// and "a capella" both end as cantado, the result for every unmatched text in the table, the empty
// one included.
TEST(ReadTrackRules, KindMapping) {
  const std::pair<const char*, const char*> cases[] = {
      {"acapella", "acapella"},         {"ACAPELLA", "acapella"},
      {"AcaPella", "acapella"},         {"instrumental", "instrumental"},
      {"INSTRUMENTAL", "instrumental"}, {"cantado", "cantado"},
      {"cantada", "cantado"},           {"", "cantado"},
      {"acapella ", "cantado"},         {"a capella", "cantado"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(ap::kind_for_hymn_type(in), out) << in;
}

// Slash and backslash both separate components on every platform, and a drive prefix is dropped
// even without a separator ("C:x.mp3" gives "x.mp3"). A trailing "/" or "/." is skipped, so "a/."
// gives "a", but a trailing ".." yields nothing instead of falling back to "a".
TEST(ReadTrackRules, FinalComponent) {
  // A null second member marks an input that must give no result.
  const std::pair<const char*, const char*> cases[] = {
      {"001.mp3", "001.mp3"},
      {"../../otro.mp3", "otro.mp3"},
      {"..\\..\\otro.mp3", "otro.mp3"},
      {"/etc/passwd", "passwd"},
      {"a/b/", "b"},
      {"a/.", "a"},
      {"./x.mp3", "x.mp3"},
      {"C:\\Windows\\x.mp3", "x.mp3"},
      {"C:x.mp3", "x.mp3"},
      {"", nullptr},
      {"..", nullptr},
      {"a/..", nullptr},
      {".", nullptr},
      {"/", nullptr},
      {"\\", nullptr},
      {"C:", nullptr},
      {"C:\\", nullptr},
  };
  for (auto [in, out] : cases) {
    const auto got = ap::final_component(in);
    if (!out) {
      EXPECT_FALSE(got) << in;
    } else {
      EXPECT_EQ(got.value_or("<none>"), out) << in;
    }
  }
}

// The leading digits are read as a number and padded to at least three digits, so "0007.mp3"
// becomes 7 and then "007", while "1234.mp3" keeps its four. The number must fit 32 unsigned bits:
// 4294967295 is accepted and 4294967296 gives no result instead of wrapping round to 0.
TEST(ReadTrackRules, NumberPrefix) {
  const std::pair<const char*, const char*> cases[] = {
      {"7.mp3", "007"},
      {"42.mp3", "042"},
      {"613.mp3", "613"},
      {"1234.mp3", "1234"},
      {"0007.mp3", "007"},
      {"007 - Titulo.mp3", "007"},
      {"4294967295", "4294967295"},
      {"4294967296.mp3", nullptr},
      {"99999999999.mp3", nullptr},
      {"abc.mp3", nullptr},
      {"", nullptr},
      {"0.mp3", "000"},
  };
  for (auto [in, out] : cases) {
    const auto got = ap::number_prefix(in);
    if (!out) {
      EXPECT_FALSE(got) << in;
    } else {
      EXPECT_EQ(got.value_or("<none>"), out) << in;
    }
  }
}

namespace {

// Folds content and error into one string so that a table row needs a single expected value. An
// empty track gives "", which stays distinct from any failure because those start with "ERROR ".
std::string read_text(const ap::AppContext& app, const std::string& type, const std::string& name) {
  auto r = ap::read_hymn_audio(app, type, name);
  if (!r) return "ERROR " + r.error();
  return std::string(r.value().begin(), r.value().end());
}

}  // namespace

TEST(ReadHymnAudio, ReadsFromTheReportedLibrary) {
  TempDir t;
  Library l(t.path());
  const auto lib = l.library();
  write_file(lib / "cantado" / "otro.mp3", "cantado otro");
  write_file(lib / "cantado" / "007.mp3", "cantado 7");
  // Pins that the fallback compares the start of the file name with the padded number. "061.mp3"
  // has no exact file, its prefix is "061", and "0610.mp3" begins with that text, so this track is
  // returned although its own number is 610.
  write_file(lib / "cantado" / "0610.mp3", "cantado 610");
  write_file(lib / "cantado" / "vacio.mp3", "");
  write_file(lib / "acapella" / "007 - Titulo.mp3", "acapella 7");
  // The only acapella name starting with 042. The request for "42.mp3" must still fail, since the
  // fallback accepts only mp3 files.
  write_file(lib / "acapella" / "042.txt", "not a track");
  // Its number is too large for number_prefix, so only the exact name reaches it. Asking with one
  // more leading zero finds nothing.
  write_file(lib / "acapella" / "99999999999.mp3", "huge");
  write_file(t / "otro.mp3", "outside");
  const std::string cantado = (lib / "cantado").string(), acapella = (lib / "acapella").string();

  // The error rows name the file by the final component as requested, not by the padded number:
  // "42.mp3" is reported as such, not as "042.mp3".
  const struct {
    const char* type;
    const char* name;
    std::string expected;
  } cases[] = {
      {"cantado", "007.mp3", "cantado 7"},
      {"cantada", "7.mp3", "cantado 7"},
      {"ACAPELLA", "007.mp3", "acapella 7"},
      {"acapella", "7.MP3", "acapella 7"},
      {"cantado", "../../otro.mp3", "cantado otro"},
      {"cantado", "061.mp3", "cantado 610"},
      {"cantado", "vacio.mp3", ""},
      {"cantado", "", "ERROR Nombre de archivo invalido"},
      {"cantado", "..", "ERROR Nombre de archivo invalido"},
      {"cantado", "abc.mp3", "ERROR Archivo no encontrado: " + cantado + "/abc.mp3"},
      {"acapella", "42.mp3", "ERROR Archivo no encontrado: " + acapella + "/42.mp3"},
      {"acapella", "99999999999.mp3", "huge"},  // exact name: no fallback needed
      {"acapella", "099999999999.mp3", "ERROR Archivo no encontrado: " + acapella + "/099999999999.mp3"},
      {"instrumental", "007.mp3", "ERROR Archivo no encontrado: " + (lib / "instrumental").string() + "/007.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(l.app, c.type, c.name), c.expected) << c.type << " " << c.name;
}

TEST(ReadHymnAudio, EmptyLibraryAndOtherCandidates) {
  TempDir t;
  Library l(t.path());
  EXPECT_EQ(read_text(l.app, "cantado", "001.mp3"), "ERROR Audios locales no disponibles");

  // The program's folder is a further candidate, with its library in a "cantorio" subfolder like
  // the one under the data folder.
  l.paths->resources = t / "res";
  write_file(t / "res" / "cantorio" / "instrumental" / "001.mp3", "next to the program");
  EXPECT_EQ(read_text(l.app, "instrumental", "1.mp3"), "next to the program");

  // The data folder has to resolve before any candidate is tried: the call fails here although the
  // resources folder still holds a library.
  l.paths->data.reset();
  EXPECT_EQ(read_text(l.app, "cantado", "001.mp3"), "ERROR No se pudo resolver app_data_dir: sin carpeta");
}

TEST(ReadHymnAudio, ReadsBytesExactly) {
  TempDir t;
  Library l(t.path());
  std::string bytes;
  // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once, zero, CR and
  // LF among them. A read that stopped at a zero or translated line ends would change the result.
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  write_file(l.library() / "cantado" / "002.mp3", bytes);
  EXPECT_EQ(read_text(l.app, "cantado", "002.mp3"), bytes);
}

// Only regular files directly inside a kind folder are tracks: the library is left
// neither through a link to a file nor through a linked kind folder, and the number
// fallback skips links too. Nothing that is not a regular file is opened.
TEST(ReadHymnAudio, NeverThroughALinkAndOnlyRegularFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux links and pipes; windows_files_test.cpp has the Windows cases";
#else
  TempDir t;
  Library l(t.path());
  const auto lib = l.library();
  write_file(t / "secret.txt", "root:x:0:0");
  write_file(t / "outside" / "001.mp3", "outside the library");
  write_file(lib / "cantado" / "001.mp3", "cantado 1");
  fs::create_symlink(t / "secret.txt", lib / "cantado" / "050.mp3");
  // The target is a genuine track of the same folder, so the refusal rests on the entry being a
  // link, not on where it leads.
  fs::create_symlink(lib / "cantado" / "001.mp3", lib / "cantado" / "051.mp3");
  // The only name that starts with 007, so "7.mp3" reaches it through the fallback alone and must
  // end as not found.
  fs::create_symlink(t / "secret.txt", lib / "cantado" / "007 - Enlace.mp3");
  fs::create_directories(lib / "cantado" / "060.mp3");
  // Opening a pipe for reading waits for a writer, and there is none. Code that opened the entry
  // before checking its type would hang here instead of failing. Mode 0600 lets the owner read it,
  // so permissions can't be the cause of the refusal.
  ASSERT_EQ(::mkfifo((lib / "cantado" / "061.mp3").c_str(), 0600), 0);
  fs::create_symlink(t / "outside", lib / "instrumental");
  const std::string cantado = (lib / "cantado").string();

  const std::pair<const char*, std::string> cases[] = {
      {"050.mp3", "ERROR Archivo no encontrado: " + cantado + "/050.mp3"},
      {"051.mp3", "ERROR Archivo no encontrado: " + cantado + "/051.mp3"},
      {"7.mp3", "ERROR Archivo no encontrado: " + cantado + "/7.mp3"},
      {"060.mp3", "ERROR Archivo no encontrado: " + cantado + "/060.mp3"},
      {"061.mp3", "ERROR Archivo no encontrado: " + cantado + "/061.mp3"},
      {"1.mp3", "cantado 1"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(read_text(l.app, "cantado", name), expected) << name;
  // The track behind this folder is a regular file, so only a check of the kind folder itself can
  // refuse it.
  EXPECT_EQ(read_text(l.app, "instrumental", "001.mp3"),
            "ERROR Archivo no encontrado: " + (lib / "instrumental" / "001.mp3").string());
#endif
}

TEST(ReadHymnAudio, RefusesAFileLargerThanAnyRecording) {
  TempDir t;
  Library l(t.path());
  const auto folder = l.library() / "cantado";
  write_file(folder / "001.mp3", "x");
  // Sparse files: the sizes are real, the disk space is not used.
  write_file(folder / "002.mp3", "");
  // One byte over the bound is refused and exactly the bound is accepted, which fixes the limit as
  // inclusive.
  fs::resize_file(folder / "002.mp3", ap::kMaxTrackBytes + 1);
  write_file(folder / "003.mp3", "");
  fs::resize_file(folder / "003.mp3", ap::kMaxTrackBytes);

  EXPECT_EQ(read_text(l.app, "cantado", "002.mp3"),
            "ERROR Pista de audio demasiado grande (más de 200 MB): " + (folder / "002.mp3").string());
  // Opening reports the size without loading the content, so the largest accepted track needn't be
  // held in memory. The reported name is that of the file found, "003.mp3", not the "3.mp3" asked
  // for.
  auto at_bound = ap::open_hymn_track(l.app, "cantado", "3.mp3");
  ASSERT_TRUE(at_bound) << at_bound.error();
  EXPECT_EQ(at_bound.value().size, ap::kMaxTrackBytes);
  EXPECT_EQ(at_bound.value().file_name, "003.mp3");
  EXPECT_EQ(at_bound.value().kind, "cantado");
}

TEST(ReadHymnAudio, UnreadableFileIsAReadError) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permissions; Windows has access lists";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir t;
  Library l(t.path());
  const auto track = l.library() / "acapella" / "001.mp3";
  write_file(track, "x");
  // Has to follow the write, which needs the permission removed here. The file still exists, so
  // the failure must be a read error with the system's reason, not "no encontrado".
  fs::permissions(track, fs::perms::none);
  EXPECT_EQ(read_text(l.app, "acapella", "001.mp3"),
            "ERROR Error leyendo pista de audio " + track.string() + ": Permission denied");
#endif
}

TEST(ReadHymnAudio, BackgroundReadThatCannotComplete) {
  TempDir t;
  Library l(t.path());
  write_file(l.library() / "cantado" / "001.mp3", "x");
  // An executor that returns without running its task. The read must notice that no result was
  // produced and report it, instead of passing off an empty buffer as the track.
  l.app.blocking = [](const std::function<void()>&) {};
  EXPECT_EQ(read_text(l.app, "cantado", "001.mp3"), "ERROR Error leyendo pista de audio " +
                                                        (l.library() / "cantado" / "001.mp3").string() +
                                                        ": background task failed");
}
