// Where the Windows edition differs from Linux: the known folders, a library in a folder
// whose name is not ASCII (every path goes through the wide interface), links as reparse
// points, and the library lock held by another process.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "audio_pack/download.h"
#include "audio_pack/guard.h"
#include "audio_pack/import.h"
#include "audio_pack/library_lock.h"
#include "audio_pack/read_track.h"
#include "audio_pack/status.h"
#include "audio_pack/track_kind.h"
#include "platform/windows/known_folder_paths.h"
#include "platform/windows/utf16.h"
#include "support.h"

namespace ap = cantorio::audio_pack;
using namespace testing_support;
using nlohmann::json;

namespace {

// A variable of the process environment, through the wide interface.
fs::path env_path(const wchar_t* name) {
  const wchar_t* v = ::_wgetenv(name);
  return v ? fs::path(v) : fs::path();
}

std::string read_text(const ap::AppContext& app, const std::string& type, const std::string& name) {
  auto r = ap::read_hymn_audio(app, type, name);
  if (!r) return "ERROR " + r.error();
  return std::string(r.value().begin(), r.value().end());
}

// Makes `link` a junction (a folder link) to `target` with the system's own `mklink /J`,
// or a symbolic link to a file; false when this system cannot.
bool make_link(const fs::path& target, const fs::path& link, bool folder) {
  std::error_code ec;
  if (folder) {
    const std::wstring command =
        L"cmd.exe /c mklink /J \"" + link.wstring() + L"\" \"" + target.wstring() + L"\" >NUL 2>NUL";
    if (::_wsystem(command.c_str()) == 0 && fs::exists(link)) return true;
    fs::create_directory_symlink(target, link, ec);
  } else {
    fs::create_symlink(target, link, ec);
  }
  if (ec || !fs::exists(fs::symlink_status(link))) return false;
  // A link that reads as the thing itself is no link to refuse.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

TEST(KnownFolderPaths, RoamingAndLocalDataDownloadsAndTheProgramsFolder) {
  const cantorio::KnownFolderPaths paths;
  const auto data = paths.app_data_dir();
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data.value(), env_path(L"APPDATA") / L"com.vantroska.cantorio");
  const auto local = paths.app_local_data_dir();
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(local.value(), env_path(L"LOCALAPPDATA") / L"com.vantroska.cantorio");
  const auto downloads = paths.download_dir();
  ASSERT_TRUE(downloads) << downloads.error();
  EXPECT_EQ(downloads->filename(), L"Downloads");
  EXPECT_EQ(downloads->parent_path(), env_path(L"USERPROFILE"));

  wchar_t exe[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  const auto resources = paths.resource_dir();
  ASSERT_TRUE(resources) << resources.error();
  EXPECT_EQ(resources.value(), fs::path(exe).parent_path());
  EXPECT_EQ(cantorio::KnownFolderPaths(fs::path(L"C:\\otra")).resource_dir().value(), fs::path(L"C:\\otra"));
}

TEST(Utf16, RoundTripAndInvalidInput) {
  const std::string text = "José Ñandú 𝄞";
  EXPECT_EQ(cantorio::platform::utf16_from_utf8(text), L"José Ñandú \U0001D11E");
  EXPECT_EQ(cantorio::platform::utf8_from_utf16(cantorio::platform::utf16_from_utf8(text)), text);
  EXPECT_EQ(cantorio::platform::utf16_from_utf8("a\xff"
                                                "b"),
            L"a\uFFFDb");
  EXPECT_EQ(cantorio::platform::utf8_from_utf16(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
            "a\xEF\xBF\xBD"
            "b");
}

// A user whose folder name is not ASCII: status, import (from a pack in such a folder
// too, with a track whose name is not ASCII) and read all find the same files.
TEST(NonAsciiLibraryPath, StatusImportAndRead) {
  TempDir t;
  const fs::path user = t.path() / utf8_path("José Ñandú");
  Library l(user);
  make_tracks(l.library(), "acapella", 2);

  auto before = ap::compute_audio_status(l.app);
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(before.value().targetDir, path_utf8(l.library()));
  EXPECT_NE(before.value().targetDir.find("José Ñandú"), std::string::npos);
  EXPECT_EQ(before.value().count_of("acapella"), 2u);

  const fs::path tree = user / utf8_path("Música");
  write_file(tree / "Cantado" / utf8_path("001 - Canción.mp3"), "cancion");
  write_file(tree / "Instrumental" / "002.mp3", "dos");
  const fs::path zip = user / utf8_path("Descargas Ñ") / "paquete.zip";
  fs::create_directories(zip.parent_path());
  make_zip_py(zip, json::array({{{"name", "Cantado/001 - Canción.mp3"}, {"text", "cancion"}},
                                {{"name", "Instrumental/002.mp3"}, {"text", "dos"}}}));

  auto imported = ap::import_audio_zip(l.app, path_utf8(zip));
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported.value().count_of("cantado"), 1u);
  EXPECT_EQ(imported.value().count_of("instrumental"), 1u);
  EXPECT_EQ(read_file(l.library() / "cantado" / utf8_path("001 - Canción.mp3")), "cancion");

  EXPECT_EQ(read_text(l.app, "cantado", "001 - Canción.mp3"), "cancion");
  EXPECT_EQ(read_text(l.app, "cantado", "1.mp3"), "cancion") << "the number fallback lists the folder";
  EXPECT_EQ(read_text(l.app, "acapella", "002.mp3"), "xxx");
  EXPECT_EQ(read_text(l.app, "cantado", "999.mp3"),
            "ERROR Archivo no encontrado: " + path_utf8(l.library() / "cantado" / "999.mp3"));
}

// Names that Windows would read as something else than one file of the folder: an
// alternate data stream of a track, a drive-relative name, folder steps. None reaches a
// file, and the number fallback does not apply to names without a leading number.
TEST(WindowsTrackNames, StreamsAndDrivesAreNotTracks) {
  TempDir t;
  Library l(t.path());
  make_tracks(l.library(), "cantado", 1);
  write_file(l.library() / "cantado" / "otro.mp3", "otro");
  write_file(t / "fuera.mp3", "outside");
  const std::string missing = "ERROR Archivo no encontrado: " + path_utf8(l.library() / "cantado") + "\\";
  const std::pair<const char*, std::string> cases[] = {
      {"otro.mp3:secreto", missing + "otro.mp3:secreto"},
      {"otro.mp3::$DATA", missing + "otro.mp3::$DATA"},
      {"C:fuera.mp3", missing + "fuera.mp3"},
      {"..\\..\\..\\fuera.mp3", missing + "fuera.mp3"},
      {"otro.mp3", "otro"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(read_text(l.app, "cantado", name), expected) << name;
}

// A kind folder or a track that is a link (a junction or a symbolic link, reparse points
// both) is not part of the library, as on Linux.
TEST(ReparsePoints, LinkedKindFolderAndTrackAreNotCountedNorRead) {
  TempDir t;
  Library l(t.path());
  make_tracks(l.library(), "cantado", 2);
  make_tracks(t / "fuera", "instrumental", 3);
  write_file(t / "secreto.mp3", "secret");
  if (!make_link(t / "fuera" / "instrumental", l.library() / "instrumental", true) ||
      !make_link(t / "secreto.mp3", l.library() / "cantado" / "003.mp3", false)) {
    GTEST_SKIP() << "this system makes no junctions or symbolic links that read as reparse points";
  }
  auto s = ap::compute_audio_status(l.app);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s.value().count_of("cantado"), 2u);
  EXPECT_EQ(s.value().count_of("instrumental"), 0u);
  EXPECT_TRUE(read_text(l.app, "cantado", "003.mp3").starts_with("ERROR Archivo no encontrado"));
  EXPECT_TRUE(read_text(l.app, "instrumental", "001.mp3").starts_with("ERROR Archivo no encontrado"));
}

// Over HTTPS with the server's certificate given as the trusted one (libcurl's Schannel
// reads it through CURLOPT_CAINFO, not from the system's store), into a data folder whose
// name is not ASCII. Wine's Schannel does not refuse an unknown certificate, so the
// refusal is left to the Linux suite.
TEST(WindowsDownload, HttpsWithTheGivenCertificate) {
  TempDir served, certs, t;
  make_zip_py(served / "pack.zip", json::array({{{"name", "cantado/001.mp3"}, {"text", "uno"}},
                                                {{"name", "acapella/002.mp3"}, {"text", "dos"}}}));
  const auto [cert, key] = make_certificate(certs.path());
  HttpServer tls(served.path(), std::make_pair(cert, key));
  Library l(t.path() / utf8_path("Ñandú"));
  ap::DownloadOptions trusted;
  trusted.ca_file = cert;
  // By name: libcurl 7.88's Schannel matches DNS names only, not the address in the
  // certificate.
  auto s = ap::download_audio_pack(l.app, tls.url("/files/pack.zip", "localhost"), trusted);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s.value().totalCount, 2u);
  EXPECT_EQ(read_text(l.app, "acapella", "2.mp3"), "dos");
  EXPECT_FALSE(fs::exists(l.data() / "cantorio-audios.zip.part"));
  EXPECT_FALSE(fs::exists(l.data() / "cantorio-audios.zip"));
}

// Another process holds the lock (LockFileEx on the data folder's lock file): an import
// here is busy until that process lets go.
TEST(LibraryLockAcrossProcesses, AnotherProcessHoldsIt) {
  TempDir t;
  Library l(t.path());
  fs::create_directories(l.data());
  write_file(t / "tree" / "cantado" / "001.mp3", "uno");
  make_zip_infozip(t / "pack.zip", t / "tree");

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&in_read, &in_write, &inherit, 0) && ::CreatePipe(&out_read, &out_write, &inherit, 0));
  ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read;
  si.hStdOutput = out_write;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring command = L"\"" + fs::path(CANTORIO_LOCK_HOLDER_PATH).wstring() + L"\" \"" + l.data().wstring() + L"\"";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
  ::CloseHandle(in_read);
  ::CloseHandle(out_write);
  std::string said;
  char c = 0;
  DWORD n = 0;
  while (::ReadFile(out_read, &c, 1, &n, nullptr) && n == 1 && c != '\n') said += c;
  EXPECT_EQ(said.substr(0, 4), "held");

  EXPECT_FALSE(ap::LibraryLock::try_acquire(l.data())) << "held by the other process";
  auto busy = ap::import_audio_zip(l.app, path_utf8(t / "pack.zip"));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), ap::kBusyMessage);

  ::CloseHandle(in_write);  // the holder lets go and ends
  EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  ::CloseHandle(out_read);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);

  auto done = ap::import_audio_zip(l.app, path_utf8(t / "pack.zip"));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done.value().count_of("cantado"), 1u);
}
