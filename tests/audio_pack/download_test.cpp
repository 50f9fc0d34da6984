// Pack download from real HTTP(S) servers on 127.0.0.1.

#include <gtest/gtest.h>

#include <regex>

#include "audio_pack/download.h"
#include "audio_pack/download_url.h"
#include "audio_pack/guard.h"
#include "support.h"

namespace ap = cantorio::audio_pack;
using namespace testing_support;
using nlohmann::json;

namespace {

// Each refused starting address gives this same text whatever the reason, so it is compared by
// equality. A redirect that is refused ends in a connection error instead.
constexpr const char* kRefused = "URL de descarga no permitida (debe usar HTTPS).";

// A server root holding pack.zip (3 tracks, 1.5 MiB in all) and notzip.zip.
struct Served {
  // Servers are built on this folder's path, so each test declares its Served before its
  // HttpServer. Locals are destroyed in reverse order, which keeps the folder in place while the
  // server still exists.
  TempDir root;
  Served() {
    // Three tracks of 524288 bytes make 1572864 in all. expect_installed repeats both the count
    // and the size, and the "done" record compared below says 3 of 3, so a change here has to be
    // made there too.
    make_zip_py(root / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"size", 512 * 1024}},
                                                {{"name", "instrumental/001.mp3"}, {"size", 512 * 1024}},
                                                {{"name", "acapella/001.mp3"}, {"size", 512 * 1024}}}));
    // These 5000 bytes transfer without trouble and fail when they are opened as a ZIP, which
    // separates an installation error from a transfer error.
    write_file(root / "notzip.zip", std::string(5000, 'n'));
    // One track of 6000 bytes, sized for the stall test: at 1500 bytes a step it takes at least
    // four steps and so outlasts a two-second window.
    make_zip_py(root / "small.zip", json::array({{{"name", "cantado/001.mp3"}, {"size", 6000}}}));
  }
};

// Checks the result and also the state left behind: neither the partial nor the complete ZIP
// remains, and the guard is free for the next download. Tests that download several times into one
// library call it after each success.
void expect_installed(const Library& l, const cantorio::Outcome<ap::AudioStatus>& s) {
  // A failed ASSERT returns from this helper alone. The calling test goes on with its next lines.
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s.value().totalCount, 3u);
  EXPECT_EQ(s.value().installedBytes, 3u * 512 * 1024);
  EXPECT_FALSE(fs::exists(l.data() / "cantorio-audios.zip.part"));
  EXPECT_FALSE(fs::exists(l.data() / "cantorio-audios.zip"));
  EXPECT_FALSE(ap::PackGuard::busy());
}

}  // namespace

TEST(DownloadUrl, Rule) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://github.com/org/repo/releases/latest/download/cantorio-audios.zip", true},
      {"https://", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:8080/cantorio-audios.zip", true},
      {"http://localhost:9/x.zip", true},
      {"http://localhost/x.zip", true},
      {"http://localhost?x", true},
      {"http://localhost#x", true},
      {"http://example.com/cantorio-audios.zip", false},
      {"HTTPS://example.com/cantorio-audios.zip", false},
      {"Https://example.com/x", false},
      {"HTTP://127.0.0.1/x", false},
      {"http://localhost.example.com/x", false},
      {"http://127.0.0.1.example.com/x", false},
      {"http://localhostx/x", false},
      {"http://localhost:80@remote.example/x", false},
      {"http://127.0.0.1:1@remote.example/x", false},
      {"ftp://example.com/x", false},
      {"file:///etc/passwd", false},
      {"https:/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ap::download_url_allowed(c.url), c.allowed) << c.url;
}

TEST(DownloadUrl, Redirects) {
  // With false as first argument a redirect must be HTTPS, and even the local machine is refused
  // over plain HTTP. With true, plain HTTP to the local machine is accepted as well.
  EXPECT_TRUE(ap::redirect_allowed(false, "https://objects.example/pack"));
  EXPECT_FALSE(ap::redirect_allowed(false, "http://127.0.0.1/pack"));
  EXPECT_FALSE(ap::redirect_allowed(false, "http://example.com/pack"));
  EXPECT_TRUE(ap::redirect_allowed(true, "https://objects.example/pack"));
  EXPECT_TRUE(ap::redirect_allowed(true, "http://localhost:81/pack"));
  EXPECT_FALSE(ap::redirect_allowed(true, "http://example.com/pack"));
}

TEST(DownloadAudioPack, RefusedAddressesTouchNothing) {
  TempDir t;
  Library l(t.path());
  for (const char* url : {"http://example.com/cantorio-audios.zip", "HTTPS://example.com/cantorio-audios.zip",
                          "http://localhost.example.com/x", "ftp://127.0.0.1/x"}) {
    auto s = ap::download_audio_pack(l.app, url);
    EXPECT_EQ(s.error(), kRefused) << url;
  }
  // The address is judged before anything else happens: no data folder is created, no record is
  // sent and the guard is not left held.
  EXPECT_FALSE(fs::exists(l.data()));
  EXPECT_TRUE(l.sink->events().empty());
  EXPECT_FALSE(ap::PackGuard::busy());
}

TEST(DownloadAudioPack, BodyWithAndWithoutLength) {
  Served served;
  HttpServer server(served.root.path());
  for (const char* route : {"/files/pack.zip", "/chunked/pack.zip", "/nolength/pack.zip"}) {
    SCOPED_TRACE(route);
    TempDir t;
    Library l(t.path());
    // A partial file from an earlier run must not get in the way of a new download, and it has to
    // be gone at the end.
    write_file(l.data() / "cantorio-audios.zip.part", "stale");
    auto s = ap::download_audio_pack(l.app, server.url(route, "localhost"));
    expect_installed(l, s);
    const auto events = l.sink->payloads();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().dump(),
              R"({"stage":"downloading","processed":0,"total":0,"message":"Conectando al servidor de descarga..."})");
    // Transfer reports (as many as the transfer's duration allows), then installation, then done.
    std::string stages;
    for (const auto& e : events) stages += e["stage"].get<std::string>()[0];
    // Each record adds the first letter of its stage, and "downloading" and "done" share the
    // letter d. A run such as "ddeeed" is two transfer records, three of extraction and the final
    // one; the checks on the last two records tell the two meanings of d apart.
    EXPECT_TRUE(std::regex_match(stages, std::regex("d+e+d"))) << stages;
    EXPECT_EQ(events[events.size() - 2]["stage"], "extracting");
    EXPECT_EQ(events.back().dump(),
              R"({"stage":"done","processed":3,"total":3,"message":"Audios instalados para uso sin internet."})");
  }
}

TEST(DownloadAudioPack, ThrottledTransferProgress) {
  Served served;
  HttpServer server(served.root.path());
  const auto size = fs::file_size(served.root / "pack.zip");
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with length");
    TempDir t;
    Library l(t.path());
    // 1.5 MiB in steps of 128 KiB is 12 steps, about 0.8 seconds at 70 ms each. One report per 150
    // ms then gives around five, so asking for three, the connecting record included, leaves room
    // for a slow machine.
    const std::string route = std::string("/slow/pack.zip?chunk=131072&delay=70") + (chunked ? "&chunked=1" : "");
    auto s = ap::download_audio_pack(l.app, server.url(route));
    expect_installed(l, s);
    const auto records = l.sink->payloads("downloading");
    ASSERT_GE(records.size(), 3u) << "12 chunks 70 ms apart give several reports";
    // At most one report per 150 ms (the margin absorbs scheduling delays).
    EXPECT_GE(l.sink->shortest_gap("downloading"), std::chrono::milliseconds(120));
    std::uint64_t last = 0;
    // Starts at 1 because record 0 is the connecting one, with zero bytes processed. From there on
    // each report must show more bytes than the one before.
    for (std::size_t i = 1; i < records.size(); ++i) {
      const auto processed = records[i]["processed"].get<std::uint64_t>();
      const auto total = records[i]["total"].get<std::uint64_t>();
      EXPECT_GT(processed, last);
      EXPECT_LE(processed, size);
      // A chunked answer does not announce its length, so the total stays 0 for the whole
      // transfer.
      EXPECT_EQ(total, chunked ? 0u : size);
      EXPECT_EQ(records[i]["message"], ap::download_message(processed, total));
      last = processed;
    }
  }
}

TEST(DownloadAudioPack, ServerAnswersAnError) {
  Served served;
  HttpServer server(served.root.path());
  // A code without a known reason still yields a complete message, with a placeholder as its text.
  // 304 is in the redirect range but is reported as an error like the others.
  const struct {
    const char* route;
    const char* error;
  } cases[] = {
      {"/status/404", "El servidor respondio HTTP 404 Not Found"},
      {"/status/500", "El servidor respondio HTTP 500 Internal Server Error"},
      {"/status/599", "El servidor respondio HTTP 599 <unknown status code>"},
      {"/status/304", "El servidor respondio HTTP 304 Not Modified"},
  };
  for (const auto& c : cases) {
    TempDir t;
    Library l(t.path());
    // The leftover must go even though this download fails, so its removal cannot depend on a good
    // answer from the server.
    write_file(l.data() / "cantorio-audios.zip", "leftover of an interrupted run");
    auto s = ap::download_audio_pack(l.app, server.url(c.route));
    EXPECT_EQ(s.error(), c.error);
    EXPECT_EQ(list_names(l.data()), std::vector<std::string>{}) << "leftover deleted, nothing written";
    EXPECT_EQ(l.sink->events().size(), 1u) << "only the connecting record";
    EXPECT_FALSE(ap::PackGuard::busy());
  }
}

TEST(DownloadAudioPack, BrokenTransfersAndBadFiles) {
  Served served;
  HttpServer server(served.root.path());
  TempDir t;
  Library l(t.path());

  // The wording after the prefix depends on how the connection broke, so the prefix alone is
  // compared.
  auto s = ap::download_audio_pack(l.app, server.url("/drop/pack.zip"));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("Descarga interrumpida: ")) << s.error();
  EXPECT_FALSE(fs::exists(l.data() / "cantorio-audios.zip.part"));

  s = ap::download_audio_pack(l.app, server.url("/files/notzip.zip"));
  EXPECT_EQ(s.error(), "Archivo ZIP invalido: Not a zip archive");
  EXPECT_FALSE(fs::exists(l.data() / "cantorio-audios.zip")) << "the downloaded file is deleted";

  // An empty body counts as a finished transfer; it is the ZIP check that rejects it.
  s = ap::download_audio_pack(l.app, server.url("/empty"));
  EXPECT_EQ(s.error(), "Archivo ZIP invalido: Not a zip archive");

  s = ap::download_audio_pack(l.app, "http://127.0.0.1:1/cantorio-audios.zip");
  EXPECT_TRUE(s.error().starts_with("Error al conectar con http://127.0.0.1:1/cantorio-audios.zip: ")) << s.error();

  // This address passes the URL rule, so the failure comes from the connection step and carries
  // that step's message.
  s = ap::download_audio_pack(l.app, "https://");
  EXPECT_TRUE(s.error().starts_with("Error al conectar con https://: ")) << s.error();
  EXPECT_FALSE(ap::PackGuard::busy());
}

TEST(DownloadAudioPack, LocalFileFailures) {
  Served served;
  HttpServer server(served.root.path());
  const std::string url = server.url("/files/pack.zip");

  {  // A folder stands where the partial file goes.
    TempDir t;
    Library l(t.path());
    // The error shows that the folder is still there when the partial file is opened: removing
    // leftovers does not remove a folder, even an empty one.
    fs::create_directories(l.data() / "cantorio-audios.zip.part");
    EXPECT_EQ(ap::download_audio_pack(l.app, url).error(), "Error creando archivo temporal: Is a directory");
  }
  {  // A folder stands where the complete download goes: the partial file stays.
    TempDir t;
    Library l(t.path());
    // Writing a file inside turns the ZIP's name into a folder that is not empty. The transfer
    // completes, and the rename onto that name is what fails.
    write_file(l.data() / "cantorio-audios.zip" / "inside", "x");
    EXPECT_EQ(ap::download_audio_pack(l.app, url).error(), "Error preparando ZIP descargado: Is a directory");
    EXPECT_EQ(fs::file_size(l.data() / "cantorio-audios.zip.part"), fs::file_size(served.root / "pack.zip"));
  }
  {  // The installation task never runs: the downloaded file stays for another try.
    TempDir t;
    Library l(t.path());
    // The counter is shared, so copies of the callback count together and it lives as long as any
    // of them.
    auto count = std::make_shared<int>(0);
    l.app.blocking = [count](const std::function<void()>& task) {
      // Blocking work of a download: create the folder, remove leftovers, rename, install.
      if (++*count != 4) task();
    };
    auto s = ap::download_audio_pack(l.app, url);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().starts_with("Fallo tarea de extraccion: ")) << s.error();
    EXPECT_TRUE(fs::exists(l.data() / "cantorio-audios.zip"));
    EXPECT_FALSE(ap::PackGuard::busy());
  }
}

TEST(DownloadAudioPack, DataFolderProblems) {
  TempDir t;
  Library l(t.path());
  write_file(t / "file", "x");
  // The parent of the data folder is an ordinary file, so creating the folder fails. The address
  // is an allowed one, otherwise the URL rule would answer first.
  l.paths->data = t / "file" / "data";
  auto s = ap::download_audio_pack(l.app, "https://127.0.0.1:1/x");
  EXPECT_EQ(s.error(), "No se pudo crear directorio de datos: Not a directory");

  l.paths->data.reset();
  s = ap::download_audio_pack(l.app, "https://127.0.0.1:1/x");
  EXPECT_EQ(s.error(), "No se pudo resolver app_data_dir: sin carpeta");
  // Covers both calls: the data folder is resolved and created before the connecting record is
  // sent.
  EXPECT_TRUE(l.sink->events().empty());
}

TEST(DownloadAudioPack, FollowsRedirectsOnlyToSafeAddresses) {
  Served served;
  HttpServer server(served.root.path());
  TempDir t;
  Library l(t.path());

  // Relative and absolute redirects on the local machine, also 301/307/308.
  auto s = ap::download_audio_pack(l.app, server.url("/redirect?to=/files/pack.zip"));
  expect_installed(l, s);
  // The inner ampersand is written %26 so that the first redirect keeps it inside its own "to"
  // value. The path is a 307 to localhost, then a 308 to the chunked pack.
  s = ap::download_audio_pack(l.app, server.url("/redirect?code=307&to=" +
                                                server.url("/redirect?code=308%26to=/chunked/pack.zip", "localhost")));
  expect_installed(l, s);

  // From the local machine to a remote plain-HTTP host: refused before any connection.
  const std::string url = server.url("/redirect?to=http://downloads.example.invalid/cantorio-audios.zip");
  s = ap::download_audio_pack(l.app, url);
  ASSERT_FALSE(s);
  // The message names the address first asked for, not the hop that failed.
  EXPECT_TRUE(s.error().starts_with("Error al conectar con " + url + ": ")) << s.error();
  EXPECT_NE(s.error().find("http://downloads.example.invalid/cantorio-audios.zip"), std::string::npos);

  // Chains end at the final answer; a loop ends after a bounded number of hops.
  s = ap::download_audio_pack(l.app, server.url("/redirect?to=/redirect?to=/status/404"));
  EXPECT_EQ(s.error(), "El servidor respondio HTTP 404 Not Found");
  s = ap::download_audio_pack(l.app, server.url("/loop"));
  EXPECT_EQ(s.error(), "Error al conectar con " + server.url("/loop") + ": demasiadas redirecciones");
}

TEST(DownloadAudioPack, Https) {
  Served served;
  TempDir certs;
  const auto [cert, key] = make_certificate(certs.path());
  HttpServer tls(served.root.path(), std::make_pair(cert, key));
  HttpServer plain(served.root.path());
  TempDir t;
  Library l(t.path());

  // Certificates are verified against the trusted roots: a self-signed one is refused.
  auto s = ap::download_audio_pack(l.app, tls.url("/files/pack.zip"));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("Error al conectar con " + tls.url("/files/pack.zip") + ": ")) << s.error();

  ap::DownloadOptions trusted;
  // The server's own certificate becomes a trusted root. The same address that was refused above
  // now installs, so the refusal came from trust and not from the server's setup.
  trusted.ca_file = cert;
  s = ap::download_audio_pack(l.app, tls.url("/files/pack.zip"), trusted);
  expect_installed(l, s);
  s = ap::download_audio_pack(l.app, tls.url("/redirect?to=/chunked/pack.zip"), trusted);
  expect_installed(l, s);

  // HTTPS never falls back to plain HTTP, not even on the local machine.
  const std::string down = tls.url("/redirect?to=" + plain.url("/files/pack.zip"));
  // The plain server is on the local machine and would be an allowed target for a download begun
  // over HTTP. Here the download began over HTTPS, which rules it out.
  s = ap::download_audio_pack(l.app, down, trusted);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("Error al conectar con " + down + ": ")) << s.error();
  EXPECT_FALSE(fs::exists(l.data() / "cantorio-audios.zip.part"));
}

TEST(DownloadAudioPack, GivesUpOnAServerThatStopsSending) {
  Served served;
  HttpServer server(served.root.path());
  ap::DownloadOptions options;
  options.stall_window = std::chrono::seconds(2);
  TempDir t;
  Library l(t.path());
  // Never answers; stops after the status line; drips one byte a second.
  for (const char* route : {"/hang", "/statusline", "/drip/pack.zip"}) {
    SCOPED_TRACE(route);
    auto s = ap::download_audio_pack(l.app, server.url(route), options);
    EXPECT_EQ(s.error(), "Descarga interrumpida: el servidor no responde (menos de 1 KB recibido en 2 segundos).");
    EXPECT_EQ(list_names(l.data()), std::vector<std::string>{}) << "the partial file is removed";
    EXPECT_FALSE(ap::PackGuard::busy());
  }
  // Slow is not stalled: 1500 bytes every 0.9 s keep more than 1 KB in every window.
  auto s = ap::download_audio_pack(l.app, server.url("/slow/small.zip?chunk=1500&delay=900"), options);
  // The 6000 bytes need at least four steps, about 3.6 seconds, longer than the window. Success
  // shows that the limit applies to each window and not to the whole transfer.
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s.value().count_of("cantado"), 1u);
}
