#include "audio_pack/extract.h"

#include <zip.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "audio_pack/pack_layout.h"
#include "audio_pack/progress.h"
#include "audio_pack/text.h"
#include "audio_pack/track_kind.h"
#include "platform/files.h"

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

std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

// Writes through one fixed buffer; the file is written only when it is full or flushed.
class BufferedFile {
 public:
  explicit BufferedFile(const platform::FileHandle& file) : file_(file) {}
  char* free_space() { return buf_.data() + used_; }
  std::size_t free_size() const { return buf_.size() - used_; }
  // Records `n` bytes placed in free_space(); writes the buffer out when it is full.
  // Returns 0 or an errno value.
  int commit(std::size_t n) {
    used_ += n;
    return used_ == buf_.size() ? flush() : 0;
  }
  int flush() {
    const int err = platform::write_all(file_, buf_.data(), used_);
    used_ = 0;
    return err;
  }

 private:
  const platform::FileHandle& file_;
  std::array<char, kBufferSize> buf_{};
  std::size_t used_ = 0;
};

// Removes a temporary file unless the track it holds has been moved into place, so that
// no failure leaves one behind.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) platform::remove_file(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

// An entry's name as UTF-8, by libzip's guess: UTF-8 when the entry is flagged so or when
// the name is valid UTF-8 all the same, otherwise code page 437. The format prescribes
// code page 437 for every name without the flag, but Info-ZIP's zip on Linux (and the
// Finder's compression on macOS) store UTF-8 names without setting it: read by the rule,
// "Canción" would install as "Canci├│n". A name truly in code page 437 is read the same
// either way unless its bytes also form UTF-8, which takes characters such as "├│" in a
// row, not met in file names.
const char* entry_name(zip_t* archive, std::uint64_t index) { return zip_get_name(archive, index, ZIP_FL_ENC_GUESS); }

std::string too_large(const fs::path& destination) {
  return "La pista " + path_text(destination) + " supera el limite de " + megabytes(kMaxTrackBytes) + " MB por pista.";
}

// Copies one opened entry into its temporary file, then syncs it. The messages name the
// track's destination, which is what the user knows about. The size is checked while
// inflating too, since an entry's header can understate what it inflates to.
Outcome<Done> write_track(zip_file_t* entry, const fs::path& temporary, const fs::path& destination) {
  const platform::OpenedFile out = platform::create_file(temporary);
  if (!out.valid()) return Failure{"Error creando temporal " + path_text(temporary) + ": " + errno_text(out.error)};
  const std::string dest = path_text(destination);
  BufferedFile file(out.handle);
  std::uint64_t written = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, file.free_space(), file.free_size());
    if (n < 0) return Failure{"Error escribiendo " + dest + ": " + zip_file_strerror(entry)};
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    if (written > kMaxTrackBytes) return Failure{too_large(destination)};
    if (const int err = file.commit(static_cast<std::size_t>(n))) {
      return Failure{"Error escribiendo " + dest + ": " + errno_text(err)};
    }
  }
  if (const int err = file.flush()) return Failure{"Error cerrando buffer " + dest + ": " + errno_text(err)};
  if (const int err = platform::flush_to_disk(out.handle))
    return Failure{"Error sincronizando " + dest + ": " + errno_text(err)};
  return Done{};
}

std::uint64_t round_up(std::uint64_t bytes, std::uint64_t block) {
  return block == 0 ? bytes : (bytes + block - 1) / block * block;
}

// Checks, before anything is written, that no track is larger than a recording can be
// and that the disk can take the pack. The space needed is each track's growth over the
// file it replaces, plus room for the largest temporary copy while the old track still
// exists. The sizes are those the entries declare.
Outcome<Done> check_pack_fits(zip_t* archive, std::uint64_t n, const fs::path& library) {
  const std::optional<platform::DiskSpace> disk = platform::disk_space(library);
  const std::uint64_t block = disk ? disk->block : 0;
  std::uint64_t growth = 0;
  std::uint64_t largest = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const char* raw_name = entry_name(archive, i);
    if (!raw_name) continue;
    const std::optional<PackTrack> track = pack_track(raw_name);
    if (!track) continue;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
    const fs::path destination = track_destination(library, *track);
    if (st.size > kMaxTrackBytes) return Failure{too_large(destination)};
    const std::uint64_t size = round_up(st.size, block);
    const auto existing = platform::path_info(destination, false);
    const std::uint64_t replaced = existing && existing->regular ? round_up(existing->size, block) : 0;
    if (size > replaced) growth += size - replaced;
    if (size > largest) largest = size;
  }
  if (!disk) return Done{};
  const std::uint64_t needed = growth + largest;
  const std::uint64_t available = disk->available;
  if (needed > available) {
    return Failure{"No hay espacio suficiente en disco para instalar los audios en " + path_text(library) +
                   ": se necesitan " + megabytes(needed) + " MB y hay " + megabytes(available) + " MB libres."};
  }
  return Done{};
}

}  // namespace

Outcome<Done> extract_pack(const fs::path& zip_file, const fs::path& library, const AppContext& app) {
  // The archive is read through a handle opened here (the wide path on Windows), never
  // reopened by name.
  platform::OpenedFile zip = platform::open_for_reading(zip_file);
  if (!zip.valid()) return Failure{"No se pudo abrir el archivo ZIP: " + errno_text(zip.error)};
  int zerr = 0;
#ifdef _WIN32
  // libzip reads the handle but leaves closing it to its owner, which outlives the archive.
  const platform::FileHandle zip_handle = std::move(zip.handle);
  zip_error_t source_error;
  zip_error_init(&source_error);
  zip_source_t* source = zip_source_win32handle_create(zip_handle.get(), 0, -1, &source_error);
  zerr = zip_error_code_zip(&source_error);
  zip_error_fini(&source_error);
  std::unique_ptr<zip_t, ArchiveDiscard> archive;
  if (source) {
    zip_error_t open_error;
    zip_error_init(&open_error);
    archive.reset(zip_open_from_source(source, ZIP_RDONLY, &open_error));
    zerr = zip_error_code_zip(&open_error);
    zip_error_fini(&open_error);
    if (!archive) zip_source_free(source);  // the archive owns the source only once open
  }
#else
  std::unique_ptr<zip_t, ArchiveDiscard> archive(zip_fdopen(zip.handle.get(), ZIP_RDONLY, &zerr));
  // zip_fdopen takes the descriptor only on success.
  if (archive) zip.handle.release();
#endif
  if (!archive) return Failure{"Archivo ZIP invalido: " + zip_error_text(zerr)};

  for (const TrackKind& kind : kTrackKinds) {
    std::error_code ec;
    fs::create_directories(library / kind.folder, ec);
    if (ec) return Failure{"Error creando carpeta " + std::string(kind.folder) + ": " + ec.message()};
  }
  const FileNameLimit name_limit(library);

  const auto n = static_cast<std::uint64_t>(zip_get_num_entries(archive.get(), 0));
  if (auto fits = check_pack_fits(archive.get(), n, library); !fits) return fits;

  std::uint64_t installed = 0;
  auto last_report = std::chrono::steady_clock::now();
  emit_progress(app, "extracting", 0, n, "Extrayendo pistas de audio...");

  for (std::uint64_t i = 0; i < n; ++i) {
    // Every entry is opened, also those that are skipped: an archive with an entry this
    // reader cannot open (encrypted, unknown method) is refused at that entry.
    std::unique_ptr<zip_file_t, EntryClose> entry(zip_fopen_index(archive.get(), i, 0));
    if (!entry) {
      return Failure{"Error leyendo entrada #" + std::to_string(i) + " del ZIP: " + zip_strerror(archive.get())};
    }
    const char* raw_name = entry_name(archive.get(), i);
    if (!raw_name) continue;
    const std::optional<PackTrack> track = pack_track(raw_name);
    if (!track) continue;

    const fs::path destination = track_destination(library, *track);
    TemporaryFile temporary(track_temporary(library, *track, i, name_limit));
    if (auto written = write_track(entry.get(), temporary.path(), destination); !written) return written;
    entry.reset();

    // The replacement is one step: the old recording stays whole until the new one is
    // complete under its name, whatever happens in between.
    if (const int err = platform::replace_file(temporary.path(), destination); err != 0) {
      return Failure{"Error guardando " + path_text(destination) + ": " + errno_text(err)};
    }
    temporary.keep();
    installed += 1;

    const auto now = std::chrono::steady_clock::now();
    if (now - last_report >= kReportInterval || i + 1 == n) {
      emit_progress(app, "extracting", i + 1, n, "Extrayendo audios (" + std::to_string(installed) + " pistas)...");
      last_report = now;
    }
  }

  if (installed == 0) return Failure{std::string(kNoTracksMessage)};
  return Done{};
}

}  // namespace cantorio::audio_pack
