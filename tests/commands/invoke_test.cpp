// End-to-end checks of the headless runner cantorio-invoke, run as a separate process
// with its own HOME, as support staff and the desktop tests use it.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <signal.h>

#include <future>
#include <thread>

#include "support.h"

using namespace testing_support;
using nlohmann::json;

namespace {

// Splits at newlines and drops them. "a\nb\n" gives "a" and "b": after the second newline start
// equals the size and the loop ends, so a closing newline adds no empty line, while an empty line
// in the middle is kept. A last line without newline is taken whole. Empty text gives an empty
// vector, on which front() and back() must not be called.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

TEST(CantorioInvoke, StatusAndRejections) {
  TempDir home;
  auto env = isolated_env(home.path());
  auto r = run_invoke(env, {"get_audio_status"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string lib = (home / ".local/share/com.vantroska.cantorio/cantorio").string();
  // Compares the raw text, not parsed JSON, so the order of the keys, the missing spaces and the
  // single newline at the end are all part of what is promised to scripts.
  EXPECT_EQ(r.out, R"({"ready":false,"cantadoCount":0,"instrumentalCount":0,"acapellaCount":0,"totalCount":0,)"
                   R"("installedBytes":0,"targetDir":")" +
                       lib +
                       R"(","foundDownloadZip":null})"
                       "\n");
  EXPECT_EQ(r.err, "");

  // Two bytes under the expected name are enough to be reported, so status goes by the file's
  // presence and does not need a complete ZIP.
  write_file(home / "Downloads" / "cantorio-audios.zip", "PK");
  // Moves the data folder only: the library is now below datos, while the ZIP is still found in
  // Downloads under HOME.
  env["XDG_DATA_HOME"] = (home / "datos").string();
  r = run_invoke(env, {"get_audio_status", R"({"extra":1})"});
  const json status = json::parse(r.out);
  EXPECT_EQ(status["foundDownloadZip"], (home / "Downloads" / "cantorio-audios.zip").string());
  EXPECT_EQ(status["targetDir"], (home / "datos" / "com.vantroska.cantorio" / "cantorio").string());

  r = run_invoke(env, {"get_status"});
  // A refused command exits with 1 and prints its message on standard output, where a result would
  // be; standard error carries the progress events.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Command get_status not found\n");
  r = run_invoke(env, {"read_hymn_audio", R"({"hymnType":"cantado"})"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "invalid args `filename` for command `read_hymn_audio`: command read_hymn_audio missing required key "
            "filename\n");
  r = run_invoke(env, {"import_audio_zip", R"({"zipPath":5})"});
  EXPECT_EQ(r.out,
            "invalid args `zipPath` for command `import_audio_zip`: invalid type: integer `5`, expected a string\n");
  // Called with no command at all, the runner exits with 2, which tells wrong usage from a command
  // that failed.
  EXPECT_EQ(run_invoke(env, {}).exit_code, 2);
}

TEST(CantorioInvoke, ImportThenReadTracks) {
  TempDir home;
  const auto env = isolated_env(home.path());
  // The tracks sit one folder deep, under "Pack/", and are still installed into cantado and
  // acapella: the outer folder is not carried over.
  make_zip_py(home / "pack.zip", json::array({{{"name", "Pack/cantado/001 - Himno.mp3"}, {"text", "sung"}},
                                              {{"name", "Pack/acapella/001.mp3"}, {"size", 20000}}}));
  auto r = run_invoke(env, {"import_audio_zip", json{{"zipPath", (home / "pack.zip").string()}}.dump()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(json::parse(r.out)["totalCount"], 2);
  const auto events = lines(r.err);
  // Guards front() and back() below, and asks for at least one event between the opening and the
  // closing one.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(
      events.front(),
      R"(audio-pack://progress {"stage":"extracting","processed":0,"total":2,"message":"Extrayendo pistas de audio..."})");
  EXPECT_EQ(
      events.back(),
      R"(audio-pack://progress {"stage":"done","processed":2,"total":2,"message":"Audios importados correctamente para uso sin internet."})");

  // "1.mp3" finds "001 - Himno.mp3": the number decides, without its leading zeros or the title.
  r = run_invoke(env, {"read_hymn_audio", R"({"hymnType":"cantado","filename":"1.mp3"})"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // sha256("sung")
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest("sung", 4, digest, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned char c : digest) {
    // Two hexadecimal digits and the terminating NUL that snprintf writes.
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  // Without --out the runner prints the size and the hash in place of the audio bytes, which keeps
  // the output readable text.
  EXPECT_EQ(r.out, R"({"bytes":4,"sha256":")" + hex + "\"}\n");

  // With --out the bytes go to the named file, here compared with the installed track. The type in
  // capitals is accepted.
  r = run_invoke(env, {"read_hymn_audio", R"({"hymnType":"ACAPELLA","filename":"001.mp3"})", "--out",
                       (home / "out.mp3").string()});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(read_file(home / "out.mp3"),
            read_file(home / ".local/share/com.vantroska.cantorio/cantorio/acapella/001.mp3"));
  EXPECT_EQ(fs::file_size(home / "out.mp3"), 20000u);

  r = run_invoke(env, {"read_hymn_audio", R"({"hymnType":"instrumental","filename":"001.mp3"})"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Archivo no encontrado: " +
                       (home / ".local/share/com.vantroska.cantorio/cantorio/instrumental/001.mp3").string() + "\n");
}

TEST(CantorioInvoke, DownloadAndDiskFull) {
  TempDir served;
  // Each track is 300000 bytes, so that the pack goes well over the 100000-byte file limit used
  // for the second download.
  make_zip_py(served / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"size", 300000}},
                                                {{"name", "cantado/002.mp3"}, {"size", 300000}}}));
  HttpServer server(served.path());
  TempDir home;
  const auto env = isolated_env(home.path());
  const auto data = home / ".local/share/com.vantroska.cantorio";

  auto r = run_invoke(env, {"download_audio_pack", json{{"url", server.url("/files/pack.zip")}}.dump()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(json::parse(r.out)["cantadoCount"], 2);
  EXPECT_TRUE(lines(r.err).front().starts_with(R"(audio-pack://progress {"stage":"downloading","processed":0,)"));
  // A finished download leaves the library and nothing else: neither the ZIP nor its partial file
  // stays in the data folder.
  EXPECT_EQ(list_names(data), std::vector<std::string>{"cantorio"});

  // With files limited to 100 kB the transfer cannot be written: the partial file goes.
  std::vector<std::string> argv = {CANTORIO_INVOKE_PATH, "download_audio_pack",
                                   json{{"url", server.url("/files/pack.zip")}}.dump()};
  r = run_process(argv, env, 100000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Error escribiendo descarga en disco: File too large\n");
  // The library from the first download is still there, and the partial file of the failed one is
  // gone.
  EXPECT_EQ(list_names(data), std::vector<std::string>{"cantorio"});

  // Installing a track larger than the limit fails on the track, naming its destination.
  make_zip_py(home / "big.zip", json::array({{{"name", "acapella/009.mp3"}, {"size", 200000}}}));
  argv = {CANTORIO_INVOKE_PATH, "import_audio_zip", json{{"zipPath", (home / "big.zip").string()}}.dump()};
  // The pack itself was built by the test, outside the limit; in the limited process the
  // 200000-byte track is what cannot be written.
  r = run_process(argv, env, 100000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Error escribiendo " + (data / "cantorio" / "acapella" / "009.mp3").string() + ": File too large\n");
  EXPECT_FALSE(fs::exists(data / "cantorio" / "acapella" / "009.mp3"));
  EXPECT_EQ(list_names(data / "cantorio"), (std::vector<std::string>{"acapella", "cantado", "instrumental"}))
      << "no temporary file stays behind";
}

// Shows that tracks are replaced one at a time by rename, so a process killed at any track leaves
// each file wholly old or wholly new. strace kills the runner on entry to its second rename: the
// first has taken effect, the second has not. The -f option is needed because the import runs on a
// worker thread. An installer that moved files by another system call would not be hit, and the
// exit code check would fail.
TEST(CantorioInvoke, KilledReplacementKeepsTheOldTrack) {
  TempDir home;
  const auto env = isolated_env(home.path());
  const auto library = home / ".local/share/com.vantroska.cantorio/cantorio";
  make_zip_py(home / "old.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "old one"}},
                                             {{"name", "cantado/002.mp3"}, {"text", "old two"}}}));
  make_zip_py(home / "new.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "new one"}},
                                             {{"name", "cantado/002.mp3"}, {"text", "new two"}}}));
  const std::string import_new = json{{"zipPath", (home / "new.zip").string()}}.dump();
  ASSERT_EQ(run_invoke(env, {"import_audio_zip", json{{"zipPath", (home / "old.zip").string()}}.dump()}).exit_code, 0);

  // The process dies exactly as it is about to move the second new track into place.
  auto r = run_process({"strace", "-f", "-o", "/dev/null", "-e", "inject=rename:signal=KILL:when=2",
                        CANTORIO_INVOKE_PATH, "import_audio_zip", import_new},
                       env);
  // A process ended by a signal is reported as 128 plus the signal number, here 137. Checking it
  // proves the kill happened before the files are judged.
  ASSERT_EQ(r.exit_code, 128 + SIGKILL) << r.out << r.err;
  EXPECT_EQ(read_file(library / "cantado" / "001.mp3"), "new one");
  EXPECT_EQ(read_file(library / "cantado" / "002.mp3"), "old two") << "the old track survives whole";

  // The next installation removes what the killed one left and installs everything.
  r = run_invoke(env, {"import_audio_zip", import_new});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(read_file(library / "cantado" / "002.mp3"), "new two");
  // Lists the library folder whole, so a temporary file or folder left there by the killed run
  // would show up as an extra name.
  EXPECT_EQ(list_names(library), (std::vector<std::string>{"acapella", "cantado", "instrumental"}));
}

// The download's working files after each failure, each command a process of its own as
// one run of the program after another: the failed download leaves what it leaves; a
// status and an import that follow change nothing of it; the next download removes both
// files before it connects, even when it fails in its turn.
TEST(CantorioInvoke, DownloadWorkingFilesAfterEachFailure) {
  TempDir served;
  make_zip_py(served / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"size", 300000}}}));
  write_file(served / "notzip.zip", std::string(5000, 'n'));
  HttpServer server(served.path());
  const std::vector<std::string> none;
  const std::vector<std::string> part = {"cantorio-audios.zip.part"};
  // Each row breaks the download at a later stage: the response, the transfer, the write, the
  // rename to the final name, the opening as ZIP. In the rename row a non-empty folder already has
  // the name cantorio-audios.zip, so the rename fails and the transferred .part file stays. That
  // is the one row where something is left.
  const struct {
    const char* what;
    const char* route;
    // A plain function pointer, so the lambdas in the table cannot capture; they get the data
    // folder as an argument because each case has its own.
    void (*before)(const fs::path& data);
    std::optional<std::uint64_t> file_size_limit;
    const char* error;              // the beginning of the download's error
    std::vector<std::string> left;  // in the data folder, besides "cantorio"
  } cases[] = {
      {"the server answers 404", "/status/404", [](const fs::path&) {}, std::nullopt,
       "El servidor respondio HTTP 404 Not Found", none},
      {"the connection drops", "/drop/pack.zip", [](const fs::path&) {}, std::nullopt, "Descarga interrumpida: ", none},
      {"the disk refuses a write", "/files/pack.zip", [](const fs::path&) {}, 100000,
       "Error escribiendo descarga en disco: ", none},
      {"the complete download cannot take its name",
       "/files/pack.zip",
       [](const fs::path& data) { write_file(data / "cantorio-audios.zip" / "inside", "x"); },
       std::nullopt,
       "Error preparando ZIP descargado: ",
       {"cantorio-audios.zip", "cantorio-audios.zip.part"}},
      {"the download is no ZIP file", "/files/notzip.zip", [](const fs::path&) {}, std::nullopt,
       "Archivo ZIP invalido: ", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    const auto env = isolated_env(home.path());
    const auto data = home / ".local/share/com.vantroska.cantorio";
    const auto names = [&] {
      auto n = list_names(data);
      // The library folder is absent at first and appears with the import, so it is taken out
      // before comparing.
      std::erase(n, "cantorio");
      return n;
    };
    // What an earlier download left (a failed installation task leaves the complete one).
    c.before(data);
    write_file(data / "cantorio-audios.zip.part", "earlier partial download");
    // In the rename case the name is already taken by a folder, which must stay as it is; a file
    // cannot be written over it.
    if (!fs::exists(data / "cantorio-audios.zip"))
      write_file(data / "cantorio-audios.zip", "earlier complete download");

    const std::string args = json{{"url", server.url(c.route)}}.dump();
    auto r = run_process({CANTORIO_INVOKE_PATH, "download_audio_pack", args}, env, c.file_size_limit);
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with(c.error)) << r.out;
    // Where left is empty, the two earlier files written above must be gone as well, even after a
    // 404 that transferred nothing.
    EXPECT_EQ(names(), c.left);

    r = run_invoke(env, {"get_audio_status"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(names(), c.left) << "a status removes nothing";
    make_zip_py(home / "local.zip", json::array({{{"name", "acapella/001.mp3"}, {"text", "x"}}}));
    r = run_invoke(env, {"import_audio_zip", json{{"zipPath", (home / "local.zip").string()}}.dump()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(names(), c.left) << "an import removes nothing of a download";

    if (!c.left.empty()) {
      // The route answers 404, so this download fails too; the .part file being gone afterwards
      // shows that the clean-up does not depend on a successful transfer.
      r = run_invoke(env, {"download_audio_pack", json{{"url", server.url("/status/404")}}.dump()});
      EXPECT_EQ(r.out, "El servidor respondio HTTP 404 Not Found\n");
      EXPECT_FALSE(fs::exists(data / "cantorio-audios.zip.part")) << "removed by the next download";
    }
  }
}

TEST(CantorioInvoke, TwoProcessesNeverInstallAtOnce) {
  TempDir served;
  make_zip_py(served / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"size", 100000}},
                                                {{"name", "instrumental/001.mp3"}, {"size", 100000}},
                                                {{"name", "acapella/001.mp3"}, {"size", 100000}}}));
  HttpServer server(served.path());
  TempDir home;
  const auto env = isolated_env(home.path());
  const auto data = home / ".local/share/com.vantroska.cantorio";
  make_zip_py(home / "local.zip", json::array({{{"name", "cantado/002.mp3"}, {"text", "local"}}}));
  const std::string import_local = json{{"zipPath", (home / "local.zip").string()}}.dump();
  // Three tracks of 100000 bytes in chunks of 4096 make about 74 chunks; at 40 ms each that is the
  // 3 s the other process has for its attempts. A smaller pack or larger chunks would shorten that
  // window.
  const std::string download = json{{"url", server.url("/slow/pack.zip?chunk=4096&delay=40")}}.dump();

  // A slow download runs in one process (about 3 s)...
  auto first = std::async(std::launch::async, [&] { return run_invoke(env, {"download_audio_pack", download}); });
  // The .part file is the sign that the download is under way. Polls for up to 200 x 25 ms = 5 s,
  // so a slow machine does not start the second process too early.
  for (int i = 0; i < 200 && !fs::exists(data / "cantorio-audios.zip.part"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(fs::exists(data / "cantorio-audios.zip.part"));
  // ...while a second process tries an import and another download of the same library.
  auto r = run_invoke(env, {"import_audio_zip", import_local});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Ya hay una descarga o importacion de audios en curso.\n");
  r = run_invoke(env, {"download_audio_pack", download});
  // Refused at once with the same words as the import: downloads and imports exclude each other,
  // across processes as well as within one.
  EXPECT_EQ(r.out, "Ya hay una descarga o importacion de audios en curso.\n");
  // A status meanwhile removes nothing.
  r = run_invoke(env, {"get_audio_status"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(fs::exists(data / "cantorio-audios.zip.part")) << "the running download keeps its file";

  r = first.get();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(json::parse(r.out)["totalCount"], 3);
  // Once it is over, the other process's import goes through.
  r = run_invoke(env, {"import_audio_zip", import_local});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // The three downloaded tracks plus cantado/002.mp3, whose name is not in the downloaded pack,
  // make 4.
  EXPECT_EQ(json::parse(r.out)["totalCount"], 4);
}

TEST(CantorioInvoke, SmallDisk) {
  // A real 8 MiB file system as the data folder, in a mount namespace of the run's own.
  TempDir home;
  const auto env = isolated_env(home.path());
  const auto data = home / ".local/share/com.vantroska.cantorio";
  fs::create_directories(data);
  json five = json::array(), other = json::array();
  // Two packs of five tracks of 1 MiB each. They go to different folders, so the second pack adds
  // to the first instead of replacing it.
  for (int i = 1; i <= 5; ++i) {
    five.push_back({{"name", "cantado/00" + std::to_string(i) + ".mp3"}, {"size", 1 << 20}});
    other.push_back({{"name", "acapella/00" + std::to_string(i) + ".mp3"}, {"size", 1 << 20}});
  }
  make_zip_py(home / "five.zip", five);
  make_zip_py(home / "other.zip", other);
  // Arguments: $1 the data folder, $2 the runner, $3 and $4 the two packs. The first pack is
  // installed twice, then the other. The folder is listed inside the script because the mount
  // disappears with its namespace. Progress events are discarded, so each run prints one line of
  // answer and one with its exit code.
  const std::string script = R"(
    mount -t tmpfs -o size=8m tmpfs "$1" || exit 99
    for pack in "$3" "$3" "$4"; do "$2" import_audio_zip "{\"zipPath\":\"$pack\"}" 2>/dev/null; echo "exit $?"; done
    ls -A "$1/cantorio"
  )";
  auto r = run_process({"unshare", "-m", "sh", "-c", script, "sh", data.string(), CANTORIO_INVOKE_PATH,
                        (home / "five.zip").string(), (home / "other.zip").string()},
                       env);
  // 99 is the script's own code for a refused mount, and 1 is what unshare gives when it may not
  // create the namespace. Both mean the machine lacks the rights, not that the program failed.
  if (r.exit_code == 99 || r.exit_code == 1) GTEST_SKIP() << "no private mounts here: " << r.err;
  const auto out = lines(r.out);
  // Three runs of two lines each and the three folders of the library: 9 lines.
  ASSERT_EQ(out.size(), 9u) << r.out << r.err;
  // 5 MiB of tracks fit in 8 MiB, and installing them again needs room for one copy only.
  EXPECT_EQ(json::parse(out[0])["totalCount"], 5);
  EXPECT_EQ(out[1], "exit 0");
  // With 5 MiB installed, 3 MiB are free, too little for a second full set beside the first. It
  // works because each new track replaces its old one before the next is written.
  EXPECT_EQ(json::parse(out[2])["totalCount"], 5);
  EXPECT_EQ(out[3], "exit 0");
  // Five more do not: refused before a byte is written, instead of failing half-way.
  const std::string library = (data / "cantorio").string();
  // 8 MiB less the 5 MiB installed leaves the 3 MB in the message. The space asked for is more
  // than the 5 MiB of tracks alone.
  EXPECT_EQ(out[4], "No hay espacio suficiente en disco para instalar los audios en " + library +
                        ": se necesitan 6 MB y hay 3 MB libres.");
  EXPECT_EQ(out[5], "exit 1");
  // From the seventh line on comes the folder listing: the refused import left no working file in
  // the library.
  EXPECT_EQ((std::vector<std::string>(out.begin() + 6, out.end())),
            (std::vector<std::string>{"acapella", "cantado", "instrumental"}));
}

TEST(CantorioInvoke, CommandThreadCannotStart) {
  // With a stack limit of a terabyte, every new thread asks for a terabyte stack.
  TempDir home;
  const auto env = isolated_env(home.path());
  make_zip_py(home / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "x"}}}));
  // sh takes the runner's path as $0 and the rest as "$@", so exec starts the runner under the new
  // limit. The limit is given in KiB. The C library takes it as the default stack size of new
  // threads; reserving that much fails, and starting the thread reports EAGAIN, the system text in
  // the message.
  auto r = run_process({"sh", "-c", "ulimit -s 1000000000 && exec \"$0\" \"$@\"", CANTORIO_INVOKE_PATH,
                        "import_audio_zip", json{{"zipPath", (home / "pack.zip").string()}}.dump()},
                       env);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "No se pudo iniciar la tarea del comando: Resource temporarily unavailable\n");
  // The library folder was not even created: a command whose thread cannot start has done none of
  // its work.
  EXPECT_FALSE(fs::exists(home / ".local/share/com.vantroska.cantorio/cantorio"));
}
