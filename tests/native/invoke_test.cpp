// End-to-end checks of the headless runner cantorio-invoke, run as a separate process
// with its own HOME, as support staff and the desktop tests use it.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "support.h"

using namespace testing_support;
using nlohmann::json;

namespace {

// A newline at the very end adds no empty element, because the loop stops once start reaches
// text.size(): "a\nb\n" gives {"a", "b"}, while "a\n\nb" keeps the empty middle line. Empty text
// gives an empty vector, on which front() and back() must not be called.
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
  // This environment has no XDG_DATA_HOME, so the data folder is expected under HOME/.local/share.
  auto env = isolated_env(home.path());
  auto r = run_invoke(env, {"get_audio_status"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string lib = (home / ".local/share/com.vantroska.cantorio/cantorio").string();
  // The raw text is compared, not parsed JSON, so key order, spacing and the final newline are
  // part of what is checked.
  EXPECT_EQ(r.out, R"({"ready":false,"cantadoCount":0,"instrumentalCount":0,"acapellaCount":0,"totalCount":0,)"
                   R"("installedBytes":0,"targetDir":")" + lib + R"(","foundDownloadZip":null})" "\n");
  EXPECT_EQ(r.err, "");

  // Two bytes are no complete archive: the status has to report the file even though it could not
  // be imported.
  write_file(home / "Downloads" / "cantorio-audios.zip", "PK");
  // XDG_DATA_HOME replaces the whole HOME/.local/share prefix, and the application's own folders
  // are still appended to it.
  env["XDG_DATA_HOME"] = (home / "datos").string();
  r = run_invoke(env, {"get_audio_status", R"({"extra":1})"});
  const json status = json::parse(r.out);
  EXPECT_EQ(status["foundDownloadZip"], (home / "Downloads" / "cantorio-audios.zip").string());
  EXPECT_EQ(status["targetDir"], (home / "datos" / "com.vantroska.cantorio" / "cantorio").string());

  r = run_invoke(env, {"get_status"});
  EXPECT_EQ(r.exit_code, 1);
  // A failed command prints its message on standard output, not standard error, and exits with 1;
  // a call with no command at all, at the end of this test, exits with 2.
  EXPECT_EQ(r.out, "Command get_status not found\n");
  r = run_invoke(env, {"read_hymn_audio", R"({"hymnType":"cantado"})"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "invalid args `filename` for command `read_hymn_audio`: command read_hymn_audio missing required key "
            "filename\n");
  r = run_invoke(env, {"import_audio_zip", R"({"zipPath":5})"});
  EXPECT_EQ(r.out, "invalid args `zipPath` for command `import_audio_zip`: invalid type: integer `5`, expected a string\n");
  EXPECT_EQ(run_invoke(env, {}).exit_code, 2);
}

TEST(CantorioInvoke, ImportThenReadTracks) {
  TempDir home;
  const auto env = isolated_env(home.path());
  // The read further down asks for "1.mp3" and must get the four bytes stored here as "001 -
  // Himno.mp3", so neither the title, the zero padding nor the outer "Pack" folder may matter.
  make_zip_py(home / "pack.zip", json::array({{{"name", "Pack/cantado/001 - Himno.mp3"}, {"text", "sung"}},
                                              {{"name", "Pack/acapella/001.mp3"}, {"size", 20000}}}));
  auto r = run_invoke(env, {"import_audio_zip", json{{"zipPath", (home / "pack.zip").string()}}.dump()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(json::parse(r.out)["totalCount"], 2);
  const auto events = lines(r.err);
  // Requires at least one event between the first and the last without fixing how many, and keeps
  // front() and back() off an empty vector.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(),
            R"(audio-pack://progress {"stage":"extracting","processed":0,"total":2,"message":"Extrayendo pistas de audio..."})");
  EXPECT_EQ(events.back(),
            R"(audio-pack://progress {"stage":"done","processed":2,"total":2,"message":"Audios importados correctamente para uso sin internet."})");

  r = run_invoke(env, {"read_hymn_audio", R"({"hymnType":"cantado","filename":"1.mp3"})"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // sha256("sung")
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest("sung", 4, digest, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned char c : digest) {
    char b[3];
    // Two digits and the terminating NUL fill the three bytes. Without the zero padding a byte
    // such as 0x0a would give one digit, and the text would fall short of 64.
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  EXPECT_EQ(r.out, R"({"bytes":4,"sha256":")" + hex + "\"}\n");

  // The upper-case kind has to resolve to the lower-case folder, as the comparison below reads the
  // installed track from "acapella".
  r = run_invoke(env, {"read_hymn_audio", R"({"hymnType":"ACAPELLA","filename":"001.mp3"})", "--out",
                       (home / "out.mp3").string()});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(read_file(home / "out.mp3"), read_file(home / ".local/share/com.vantroska.cantorio/cantorio/acapella/001.mp3"));
  // read_file returns an empty string for a missing file, so the equality above would also hold if
  // both files were absent; the size rules that out.
  EXPECT_EQ(fs::file_size(home / "out.mp3"), 20000u);

  r = run_invoke(env, {"read_hymn_audio", R"({"hymnType":"instrumental","filename":"001.mp3"})"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Archivo no encontrado: " +
                       (home / ".local/share/com.vantroska.cantorio/cantorio/instrumental/001.mp3").string() + "\n");
}

TEST(CantorioInvoke, DownloadAndDiskFull) {
  TempDir served;
  make_zip_py(served / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"size", 300000}},
                                                {{"name", "cantado/002.mp3"}, {"size", 300000}}}));
  // Declared after the folder it serves, so it is destroyed first and the process has ended before
  // its root is removed.
  HttpServer server(served.path());
  TempDir home;
  const auto env = isolated_env(home.path());
  const auto data = home / ".local/share/com.vantroska.cantorio";

  auto r = run_invoke(env, {"download_audio_pack", json{{"url", server.url("/files/pack.zip")}}.dump()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(json::parse(r.out)["cantadoCount"], 2);
  // Only the start is compared, because what follows depends on the size of the archive.
  EXPECT_TRUE(lines(r.err).front().starts_with(R"(audio-pack://progress {"stage":"downloading","processed":0,)"));
  // The exact list shows that no downloaded archive or temporary folder stays beside the library.
  EXPECT_EQ(list_names(data), std::vector<std::string>{"cantorio"});

  // With files limited to 100 kB the transfer cannot be written: the partial file goes.
  std::vector<std::string> argv = {CANTORIO_INVOKE_PATH, "download_audio_pack",
                                   json{{"url", server.url("/files/pack.zip")}}.dump()};
  // Calls run_process directly because run_invoke takes no size limit. Exit code 1 with a message
  // means that the write returned an error; had SIGXFSZ ended the program, run_process would
  // report 128 plus the signal number.
  r = run_process(argv, env, 100000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Error escribiendo descarga en disco: File too large\n");
  EXPECT_EQ(list_names(data), std::vector<std::string>{"cantorio"});

  // Installing a track larger than the limit fails on the track, naming its destination.
  make_zip_py(home / "big.zip", json::array({{{"name", "acapella/009.mp3"}, {"size", 200000}}}));
  argv = {CANTORIO_INVOKE_PATH, "import_audio_zip", json{{"zipPath", (home / "big.zip").string()}}.dump()};
  // The limit applies to files the program writes, not to those it reads, so the archive opens
  // normally and the 200000-byte track is what exceeds 100000.
  r = run_process(argv, env, 100000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Error escribiendo " + (data / "cantorio" / "acapella" / "009.mp3").string() + ": File too large\n");
  EXPECT_FALSE(fs::exists(data / "cantorio" / "acapella" / "009.mp3"));
}
