#include "audio_pack/read_track.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "audio_pack/entry_path.h"
#include "audio_pack/pack_layout.h"
#include "audio_pack/status.h"
#include "audio_pack/text.h"
#include "audio_pack/track_kind.h"

namespace fs = std::filesystem;

namespace cantorio::audio_pack {

namespace {

// A track file directly in the folder, by the library's one rule.
bool track_entry_at(const platform::Folder& folder, const std::string& name) {
  const auto info = entry_status(folder, name);
  return info && is_track_entry(*info);
}

// The first track file of the folder, in listing order, whose name is valid UTF-8,
// starts with `prefix` and ends with ".mp3" in any letter case.
std::optional<std::string> find_numbered_track(const platform::Folder& folder, const std::string& prefix) {
  for (const std::string& name : platform::list_folder(folder).names) {
    if (!is_valid_utf8(name) || !name.starts_with(prefix) || !is_track_file_name(name)) continue;
    if (track_entry_at(folder, name)) return name;
  }
  return std::nullopt;
}

// Outcome of the blocking read: the bytes, or the reason it failed.
struct ReadOutcome {
  std::vector<std::uint8_t> bytes;
  std::string error;
  bool too_large = false;
};

ReadOutcome read_all(const platform::FileHandle& file, std::uint64_t expected) {
  ReadOutcome out;
  out.bytes.reserve(static_cast<std::size_t>(expected));
  std::uint8_t buf[65536];
  for (;;) {
    const auto n = platform::read_some(file, buf, sizeof buf);
    if (!n) {
      out.error = errno_text(n.error());
      out.bytes.clear();
      break;
    }
    if (*n == 0) break;
    out.bytes.insert(out.bytes.end(), buf, buf + *n);
    // A file that grew past the bound while being read is not a recording either.
    if (out.bytes.size() > kMaxTrackBytes) {
      out.too_large = true;
      break;
    }
  }
  return out;
}

std::string too_large_text(const fs::path& path) {
  return "Pista de audio demasiado grande (más de " + megabytes(kMaxTrackBytes) + " MB): " + path_text(path);
}

}  // namespace

std::string_view kind_for_hymn_type(std::string_view hymn_type) {
  for (const TrackKind& kind : kTrackKinds) {
    if (iequals_ascii(hymn_type, kind.name)) return kind.folder;
  }
  return kTrackKinds.front().folder;
}

std::optional<std::string> final_component(std::string_view filename) {
  // A Windows drive prefix ("C:") is not part of the file name.
  if (starts_with_drive(filename)) filename.remove_prefix(2);
  const std::vector<std::string_view> parts = entry_path_parts(filename);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

std::optional<std::string> number_prefix(std::string_view file_name) {
  std::size_t digits = 0;
  while (digits < file_name.size() && file_name[digits] >= '0' && file_name[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(file_name[i] - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03llu", static_cast<unsigned long long>(value));
  return std::string(buf);
}

Outcome<TrackFile> open_hymn_track(const AppContext& app, std::string_view hymn_type, std::string_view filename) {
  auto status = compute_audio_status(app);
  if (!status) return Failure{status.error()};
  if (status.value().totalCount == 0) return Failure{"Audios locales no disponibles"};

  const std::string_view kind = kind_for_hymn_type(hymn_type);
  const std::optional<std::string> name = final_component(filename);
  if (!name) return Failure{"Nombre de archivo invalido"};

  const fs::path library = platform::path_from_utf8(status.value().targetDir);
  const fs::path requested = library / kind / platform::path_from_utf8(*name);
  const Failure<std::string> not_found{"Archivo no encontrado: " + path_text(requested)};

  // The library folder is the one the status reports; below it nothing is reached
  // through a link: the kind folder and the file are opened without following one.
  const platform::Folder library_folder = open_library_folder(library);
  if (!library_folder.valid()) return not_found;
  const platform::Folder kind_folder = open_kind_folder(library_folder, kind);
  if (!kind_folder.valid()) return not_found;

  std::string found = *name;
  if (!track_entry_at(kind_folder, found)) {
    const auto prefix = number_prefix(utf8_lossy(*name));
    const auto match = prefix ? find_numbered_track(kind_folder, *prefix) : std::nullopt;
    if (!match) return not_found;
    found = *match;
  }

  TrackFile track;
  track.kind = kind;
  track.file_name = found;
  track.path = library / kind / platform::path_from_utf8(found);
  platform::OpenedFile opened = platform::open_child_file(kind_folder, found);
  if (!opened.valid()) {
    if (opened.error == ENOENT || opened.error == ELOOP) return not_found;
    return Failure{"Error leyendo pista de audio " + path_text(track.path) + ": " + errno_text(opened.error)};
  }
  track.file = std::move(opened.handle);
  const auto info = platform::handle_info(track.file);
  if (!info) return Failure{"Error leyendo pista de audio " + path_text(track.path) + ": " + errno_text(info.error())};
  if (!is_track_entry(*info)) return not_found;
  track.size = info->size;
  if (track.size > kMaxTrackBytes) return Failure{too_large_text(track.path)};
  return track;
}

Outcome<std::vector<std::uint8_t>> read_hymn_audio(const AppContext& app, const std::string& hymn_type,
                                                   const std::string& filename) {
  auto opened = open_hymn_track(app, hymn_type, filename);
  if (!opened) return Failure{opened.error()};
  const std::string read_prefix = "Error leyendo pista de audio " + path_text(opened.value().path) + ": ";
  const std::uint64_t size = opened.value().size;
  // Shared, so that the file is closed whether or not the pool ever runs the task.
  auto file = std::make_shared<platform::FileHandle>(std::move(opened.value().file));
  try {
    ReadOutcome read = run_blocking(app, [file, size] { return read_all(*file, size); }).get();
    if (read.too_large) return Failure{too_large_text(opened.value().path)};
    if (!read.error.empty()) return Failure{read_prefix + read.error};
    return std::move(read.bytes);
  } catch (...) {
    return Failure{read_prefix + "background task failed"};
  }
}

}  // namespace cantorio::audio_pack
