#include "audio_pack/status.h"

#include <sys/stat.h>

#include <system_error>

#include "audio_pack/text.h"
#include "audio_pack/track_kind.h"

namespace fs = std::filesystem;

namespace cantorio::audio_pack {

nlohmann::ordered_json AudioStatus::to_json() const {
  nlohmann::ordered_json j;
  j["ready"] = ready;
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

TrackCount count_tracks(const fs::path& folder) {
  TrackCount result;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return result;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code entry_ec;
    // Links are not tracks, whatever they point at.
    if (entry.symlink_status(entry_ec).type() != fs::file_type::regular || entry_ec) continue;
    if (!is_track_file_name(entry.path().filename().native())) continue;
    const auto size = entry.file_size(entry_ec);
    if (entry_ec || size == 0) continue;
    result.count += 1;
    result.bytes += size;
  }
  return result;
}

AudioStatus scan_library(const fs::path& library) {
  AudioStatus s;
  s.ready = true;
  for (std::size_t k = 0; k < kTrackKinds.size(); ++k) {
    const TrackCount c = count_tracks(library / kTrackKinds[k].folder);
    s.counts[k] = c.count;
    s.totalCount += c.count;
    s.installedBytes += c.bytes;
    s.ready = s.ready && c.count >= kReadyTracksPerKind;
  }
  s.targetDir = path_text(library);
  return s;
}

Result<fs::path> app_data_dir(const AppContext& app) {
  const DirResult dir = app.paths->app_data_dir();
  if (!dir) return Error{"No se pudo resolver app_data_dir: " + dir.error};
  return *dir.path;
}

Result<fs::path> primary_library_dir(const AppContext& app) {
  auto dir = app_data_dir(app);
  if (!dir) return Error{dir.error()};
  return dir.value() / kLibraryFolderName;
}

namespace {

std::optional<std::string> probe_downloaded_pack(const AppContext& app) {
  const DirResult downloads = app.paths->download_dir();
  if (!downloads) return std::nullopt;
  const fs::path candidate = *downloads.path / kDownloadedPackName;
  struct stat st {};
  if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return path_text(candidate);
}

}  // namespace

Result<AudioStatus> compute_audio_status(const AppContext& app) {
  const std::optional<std::string> found_zip = probe_downloaded_pack(app);

  auto primary_dir = primary_library_dir(app);
  if (!primary_dir) return Error{primary_dir.error()};

  AudioStatus primary = scan_library(primary_dir.value());
  primary.foundDownloadZip = found_zip;
  if (primary.ready) return primary;

  std::optional<AudioStatus> best;
  if (primary.totalCount > 0) best = primary;

  const DirResult further[] = {app.paths->app_local_data_dir(), app.paths->resource_dir()};
  for (const DirResult& base : further) {
    if (!base) continue;
    const fs::path library = *base.path / kLibraryFolderName;
    std::error_code ec;
    if (!fs::exists(fs::status(library, ec))) continue;
    AudioStatus s = scan_library(library);
    s.foundDownloadZip = found_zip;
    if (s.ready) return s;
    // Strictly greater: on a tie the earlier candidate stays.
    if (s.totalCount > (best ? best->totalCount : 0)) best = std::move(s);
  }
  if (best) return *best;
  return primary;
}

}  // namespace cantorio::audio_pack
