#include "audio_pack/download.h"

#include <cerrno>
#include <exception>

#include "audio_pack/download_transfer.h"
#include "audio_pack/download_url.h"
#include "audio_pack/guard.h"
#include "audio_pack/import.h"
#include "audio_pack/leftovers.h"
#include "audio_pack/library_lock.h"
#include "audio_pack/progress.h"
#include "audio_pack/text.h"
#include "audio_pack/track_kind.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace cantorio::audio_pack {

namespace {

// Runs `f` on the blocking pool and waits; a task that does not complete gives its
// description as the error text.
template <class F>
Outcome<Done> blocking_file_work(const AppContext& app, F f) {
  try {
    std::string err = run_blocking(app, std::move(f)).get();
    if (!err.empty()) return Failure{err};
    return Done{};
  } catch (const std::exception& e) {
    return Failure{e.what()};
  }
}

// The files of one download, and the lock that makes them this process's alone.
struct Workspace {
  LibraryLock lock;
  fs::path part;
  fs::path zip;
  fs::path library;
};

// The data directory exists and is locked for this download; the working files of an
// earlier download are gone (normally there are none), and so are an interrupted
// installation's temporary files. The lock comes before the deletion: another process's
// download in progress keeps its files.
Outcome<Workspace> prepare_workspace(const AppContext& app) {
  auto data_dir_result = app_data_dir(app);
  if (!data_dir_result) return Failure{data_dir_result.error()};
  const fs::path data_dir = data_dir_result.value();

  if (auto made = blocking_file_work(app,
                                     [data_dir]() -> std::string {
                                       std::error_code ec;
                                       fs::create_directories(data_dir, ec);
                                       return ec ? ec.message() : std::string();
                                     });
      !made) {
    return Failure{"No se pudo crear directorio de datos: " + made.error()};
  }
  wait_for_start_sweep();
  auto lock = LibraryLock::try_acquire(data_dir);
  if (!lock) return Failure{std::string(kBusyMessage)};

  Workspace w{std::move(*lock), data_dir / kPartialDownloadName, data_dir / kDownloadedPackName,
              data_dir / kLibraryFolderName};
  (void)blocking_file_work(app, [data_dir]() -> std::string {
    remove_download_files(data_dir);
    remove_install_temporaries(data_dir / kLibraryFolderName);
    return {};
  });
  return w;
}

// The complete download takes its final name, is installed, and is removed. A failed
// installation task leaves it for inspection.
Outcome<Done> install_download(const AppContext& app, const Workspace& w) {
  if (auto renamed = blocking_file_work(app,
                                        [part = w.part, zip = w.zip]() -> std::string {
                                          const int err = platform::replace_file(part, zip);
                                          return err == 0 ? std::string() : errno_text(err);
                                        });
      !renamed) {
    return Failure{"Error preparando ZIP descargado: " + renamed.error()};
  }

  bool task_failed = false;
  auto installed = extract_pack_blocking(app, w.zip, w.library, task_failed);
  if (task_failed) return installed;

  (void)blocking_file_work(app, [zip = w.zip]() -> std::string {
    platform::remove_file(zip);
    return {};
  });
  return installed;
}

}  // namespace

std::string download_message(std::uint64_t downloaded, std::uint64_t expected) {
  std::string m = "Descargando audios: " + megabytes(downloaded) + " MB";
  if (expected != 0) m += " / " + megabytes(expected) + " MB";
  return m;
}

Outcome<AudioStatus> download_audio_pack(const AppContext& app, const std::string& url,
                                         const DownloadOptions& options) {
  auto guard = PackGuard::try_acquire();
  if (!guard) return Failure{std::string(kBusyMessage)};

  if (!download_url_allowed(url)) return Failure{std::string(kUrlRefusedMessage)};

  auto workspace = prepare_workspace(app);
  if (!workspace) return Failure{workspace.error()};
  const Workspace& w = workspace.value();

  emit_progress(app, "downloading", 0, 0, "Conectando al servidor de descarga...");
  if (auto fetched = fetch_pack(app, url, w.part, options); !fetched) return Failure{fetched.error()};
  if (auto installed = install_download(app, w); !installed) return Failure{installed.error()};

  return announce_installed(app, "Audios instalados para uso sin internet.");
}

}  // namespace cantorio::audio_pack
