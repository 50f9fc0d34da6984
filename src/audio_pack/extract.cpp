#include "audio_pack/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "audio_pack/pack_layout.h"
#include "audio_pack/progress.h"
#include "audio_pack/text.h"
#include "audio_pack/track_kind.h"

namespace fs = std::filesystem;

namespace cantorio::audio_pack {

namespace {

constexpr std::size_t kBufferSize = 8192;
constexpr auto kReportInterval = std::chrono::milliseconds(120);

struct ArchiveDiscard {
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct FdClose {
  int fd = -1;
  ~FdClose() {
    if (fd >= 0) ::close(fd);
  }
};

std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

// Writes through one fixed buffer; write(2) runs only when it is full or flushed.
class BufferedFile {
 public:
  explicit BufferedFile(int fd) : fd_(fd) {}
  char* free_space() { return buf_.data() + used_; }
  std::size_t free_size() const { return buf_.size() - used_; }
  // Records `n` bytes placed in free_space(); writes the buffer out when it is full.
  // Returns 0 or an errno value.
  int commit(std::size_t n) {
    used_ += n;
    return used_ == buf_.size() ? flush() : 0;
  }
  int flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t w = ::write(fd_, buf_.data() + done, used_ - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        used_ -= done;
        std::memmove(buf_.data(), buf_.data() + done, used_);
        return err;
      }
      done += static_cast<std::size_t>(w);
    }
    used_ = 0;
    return 0;
  }

 private:
  int fd_;
  std::array<char, kBufferSize> buf_{};
  std::size_t used_ = 0;
};

// Copies one opened entry into its temporary file, then syncs it. The messages name the
// track's destination, which is what the user knows about.
Result<Ok> write_track(zip_file_t* entry, const fs::path& temporary, const fs::path& destination) {
  FdClose out{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (out.fd < 0) {
    return Error{"Error creando temporal " + path_text(temporary) + ": " + errno_text(errno)};
  }
  const std::string dest = path_text(destination);
  BufferedFile file(out.fd);
  for (;;) {
    const zip_int64_t n = zip_fread(entry, file.free_space(), file.free_size());
    if (n < 0) return Error{"Error escribiendo " + dest + ": " + zip_file_strerror(entry)};
    if (n == 0) break;
    if (const int err = file.commit(static_cast<std::size_t>(n))) {
      return Error{"Error escribiendo " + dest + ": " + errno_text(err)};
    }
  }
  if (const int err = file.flush()) return Error{"Error cerrando buffer " + dest + ": " + errno_text(err)};
  if (::fsync(out.fd) != 0) return Error{"Error sincronizando " + dest + ": " + errno_text(errno)};
  return Ok{};
}

}  // namespace

Result<Ok> extract_pack(const fs::path& zip_file, const fs::path& library, const AppContext& app) {
  const int fd = ::open(zip_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{"No se pudo abrir el archivo ZIP: " + errno_text(errno)};
  int zerr = 0;
  std::unique_ptr<zip_t, ArchiveDiscard> archive(zip_fdopen(fd, ZIP_RDONLY, &zerr));
  if (!archive) {
    ::close(fd);  // zip_fdopen takes the descriptor only on success
    return Error{"Archivo ZIP invalido: " + zip_error_text(zerr)};
  }

  for (std::string_view kind : kTrackKinds) {
    std::error_code ec;
    fs::create_directories(library / kind, ec);
    if (ec) return Error{"Error creando carpeta " + std::string(kind) + ": " + ec.message()};
  }

  const auto n = static_cast<std::uint64_t>(zip_get_num_entries(archive.get(), 0));
  std::uint64_t installed = 0;
  auto last_report = std::chrono::steady_clock::now();
  emit_progress(app, "extracting", 0, n, "Extrayendo pistas de audio...");

  for (std::uint64_t i = 0; i < n; ++i) {
    // Every entry is opened, also those that are skipped: an archive with an entry this
    // reader cannot open (encrypted, unknown method) is refused at that entry.
    std::unique_ptr<zip_file_t, EntryClose> entry(zip_fopen_index(archive.get(), i, 0));
    if (!entry) {
      return Error{"Error leyendo entrada #" + std::to_string(i) + " del ZIP: " + zip_strerror(archive.get())};
    }
    // Names come decoded: UTF-8 when the entry is flagged so, otherwise CP437 converted to UTF-8.
    const char* raw_name = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
    if (!raw_name) continue;
    const std::optional<PackTrack> track = pack_track(raw_name);
    if (!track) continue;

    const fs::path destination = track_destination(library, *track);
    const fs::path temporary = track_temporary(library, *track, i);
    if (auto written = write_track(entry.get(), temporary, destination); !written) return written;
    entry.reset();

    struct stat st {};
    if (::lstat(destination.c_str(), &st) == 0) {
      ::unlink(destination.c_str());  // a failure shows up as a failed rename below
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
      return Error{"Error guardando " + path_text(destination) + ": " + errno_text(errno)};
    }
    installed += 1;

    const auto now = std::chrono::steady_clock::now();
    if (now - last_report >= kReportInterval || i + 1 == n) {
      emit_progress(app, "extracting", i + 1, n,
                    "Extrayendo audios (" + std::to_string(installed) + " pistas)...");
      last_report = now;
    }
  }

  if (installed == 0) return Error{std::string(kNoTracksMessage)};
  return Ok{};
}

}  // namespace cantorio::audio_pack
