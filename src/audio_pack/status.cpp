/*
 * Builds the library status by walking candidate folders from the outside in: library folder, kind
 * folder, directory entry. Each level is opened through the handle of the one above, and the
 * counts are summed on the way back up. Failures split in two at each level: a problem with the
 * folder or entry itself counts as nothing there, while a shortage for which cannot_open_files is
 * true ends the whole computation with an error. Nothing is cached, so each call reads the disk
 * again.
 */
#include "audio_pack/status.h"

#include <cerrno>
#include <system_error>

#include "audio_pack/library_files.h"
#include "audio_pack/text.h"
#include "audio_pack/track_kind.h"

namespace fs = std::filesystem;

namespace cantorio::audio_pack {

nlohmann::ordered_json AudioStatus::to_json() const {
  nlohmann::ordered_json j;
  j["ready"] = ready;
  // `counts` has no names of its own: slot k belongs to kTrackKinds[k], here as in count_of and
  // scan_library, so reordering the table also reorders these keys.
  for (std::size_t k = 0; k < kTrackKinds.size(); ++k) j[kTrackKinds[k].status_key] = counts[k];
  j["totalCount"] = totalCount;
  j["installedBytes"] = installedBytes;
  j["targetDir"] = targetDir;
  if (foundDownloadZip) {
    j["foundDownloadZip"] = *foundDownloadZip;
  } else {
    j["foundDownloadZip"] = nullptr;
  }
  return j;
}

std::uint64_t AudioStatus::count_of(std::string_view folder) const {
  for (std::size_t k = 0; k < kTrackKinds.size(); ++k) {
    if (kTrackKinds[k].folder == folder) return counts[k];
  }
  return 0;
}

namespace {

Failure<std::string> unreadable(const fs::path& folder, int error) {
  return Failure{std::string(kUnreadableFolderMessage) + path_text(folder) + ": " + errno_text(error)};
}

// The tracks of one kind folder of an open library folder; `library` names it in messages.
// A kind folder that cannot be opened or listed counts as empty, an entry that cannot be
// looked at is skipped, unless the reason is the program's own shortage of descriptors.
Outcome<TrackCount> count_kind(const platform::Folder& library_folder, const fs::path& library, std::string_view kind) {
  TrackCount result;
  const platform::Folder folder = open_kind_folder(library_folder, kind);
  if (!folder.valid()) {
    if (!cannot_open_files(folder.error)) return result;
    return unreadable(library / kind, folder.error);
  }
  const platform::FolderListing listing = platform::list_folder(folder);
  if (listing.error != 0) {
    if (!cannot_open_files(listing.error)) return result;
    return unreadable(library / kind, listing.error);
  }
  for (const std::string& name : listing.names) {
    // The name test comes first because it needs no system call, so other files never cost a
    // look-up.
    if (!is_track_file_name(name)) continue;
    const auto info = entry_status(folder, name);
    if (!info) {
      if (!cannot_open_files(info.error())) continue;  // replaced, removed or unreadable since the listing
      return unreadable(library / kind / platform::path_from_utf8(name), info.error());
    }
    // An empty file is not counted, so it cannot help a kind reach the ready threshold.
    if (!is_track_entry(*info) || info->size == 0) continue;
    result.count += 1;
    result.bytes += info->size;
  }
  return result;
}

}  // namespace

Outcome<TrackCount> count_tracks(const fs::path& kind_folder) {
  const fs::path library = kind_folder.parent_path();
  // A bare relative name such as "cantado" has an empty parent path, which cannot be opened; "."
  // stands for the current directory instead.
  const platform::Folder folder = open_library_folder(library.empty() ? fs::path(".") : library);
  if (!folder.valid()) {
    if (!cannot_open_files(folder.error)) return TrackCount{};
    return unreadable(library, folder.error);
  }
  return count_kind(folder, library, platform::file_name_utf8(kind_folder));
}

Outcome<AudioStatus> scan_library(const fs::path& library) {
  AudioStatus s;
  s.targetDir = path_text(library);
  const platform::Folder folder = open_library_folder(library);
  if (!folder.valid()) {
    // The early return leaves `ready` false and the counts zero, but targetDir already names the
    // folder.
    if (!cannot_open_files(folder.error)) return s;
    return unreadable(library, folder.error);
  }
  // Set only once the folder is open, then narrowed by each kind: counts of 600 and 599 give
  // false, however large the total.
  s.ready = true;
  for (std::size_t k = 0; k < kTrackKinds.size(); ++k) {
    auto c = count_kind(folder, library, kTrackKinds[k].folder);
    if (!c) return Failure{c.error()};
    s.counts[k] = c.value().count;
    s.totalCount += c.value().count;
    s.installedBytes += c.value().bytes;
    s.ready = s.ready && c.value().count >= kReadyTracksPerKind;
  }
  return s;
}

Outcome<fs::path> app_data_dir(const AppContext& app) {
  const auto dir = app.paths->app_data_dir();
  if (!dir) return Failure{"No se pudo resolver app_data_dir: " + dir.error()};
  return dir.value();
}

Outcome<fs::path> primary_library_dir(const AppContext& app) {
  auto dir = app_data_dir(app);
  if (!dir) return Failure{dir.error()};
  return dir.value() / kLibraryFolderName;
}

namespace {

// Unlike a track, the pack may be reached through a link. A failure here only means that no pack
// is reported.
std::optional<std::string> probe_downloaded_pack(const AppContext& app) {
  const auto downloads = app.paths->download_dir();
  if (!downloads) return std::nullopt;
  const fs::path candidate = downloads.value() / kDownloadedPackName;
  const auto info = platform::path_info(candidate, true);
  if (!info || !info->regular) return std::nullopt;
  return path_text(candidate);
}

}  // namespace

Outcome<AudioStatus> compute_audio_status(const AppContext& app) {
  const std::optional<std::string> found_zip = probe_downloaded_pack(app);

  auto primary_dir = primary_library_dir(app);
  if (!primary_dir) return Failure{primary_dir.error()};

  auto primary_scan = scan_library(primary_dir.value());
  if (!primary_scan) return Failure{primary_scan.error()};
  AudioStatus primary = std::move(primary_scan.value());
  // scan_library leaves this field empty, so the single probe result is copied into each
  // candidate's status.
  primary.foundDownloadZip = found_zip;
  if (primary.ready) return primary;

  std::optional<AudioStatus> best;
  if (primary.totalCount > 0) best = primary;

  const Outcome<std::filesystem::path> further[] = {app.paths->app_local_data_dir(), app.paths->resource_dir()};
  for (const Outcome<std::filesystem::path>& base : further) {
    // An unresolved directory is merely skipped here, whereas failing to resolve the primary one
    // is an error.
    if (!base) continue;
    const fs::path library = base.value() / kLibraryFolderName;
    std::error_code ec;
    if (!fs::exists(fs::status(library, ec))) continue;
    auto scanned = scan_library(library);
    if (!scanned) return Failure{scanned.error()};
    AudioStatus s = std::move(scanned.value());
    s.foundDownloadZip = found_zip;
    // The first ready library wins, even if a later one holds more tracks.
    if (s.ready) return s;
    // Strictly greater: on a tie the earlier candidate stays.
    if (s.totalCount > (best ? best->totalCount : 0)) best = std::move(s);
  }
  if (best) return *best;
  // With no tracks anywhere, the result still names the primary folder in targetDir, not a later
  // empty candidate.
  return primary;
}

}  // namespace cantorio::audio_pack
