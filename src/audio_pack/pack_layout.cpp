/*
 * Turns ZIP entry names into places in the library. pack_track filters a name, and its result
 * feeds track_destination and track_temporary. is_install_temporary recognises both name forms
 * track_temporary builds, so the two must change together, or leftovers would stay behind or other
 * files be taken for them.
 */
#include "audio_pack/pack_layout.h"

#include <vector>

#include "audio_pack/entry_path.h"
#include "audio_pack/text.h"
#include "audio_pack/track_kind.h"
#include "platform/files.h"

namespace cantorio::audio_pack {

namespace {

constexpr std::string_view kTemporaryPrefix = ".install-";
constexpr std::string_view kTemporarySuffix = ".tmp";

bool all_digits(std::string_view s) {
  // Without this, ".install-.tmp", which has no index, would count as a temporary.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<PackTrack> pack_track(std::string_view name) {
  if (name.empty() || is_entry_separator(name.back())) return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (is_entry_separator(name.front())) return std::nullopt;  // rooted
  if (starts_with_drive(name.substr(0, name.find_first_of("/\\")))) return std::nullopt;

  const std::vector<std::string_view> components = entry_path_parts(name);
  for (std::string_view part : components) {
    if (part == "..") return std::nullopt;
  }
  if (components.size() < 2) return std::nullopt;

  // The first kind folder, counting from the left, must stand directly above the file.
  std::optional<std::size_t> kind_at;
  std::string_view kind;
  for (std::size_t i = 0; i < components.size() && !kind_at; ++i) {
    for (const TrackKind& k : kTrackKinds) {
      if (iequals_ascii(components[i], k.folder)) {
        kind_at = i;
        // The table's spelling replaces the entry's, so "CANTADO/" lands in the same folder as
        // "cantado/", and the view does not depend on `name`.
        kind = k.folder;
        break;
      }
    }
  }
  // "Pack/cantado/001.mp3" has its kind at 1 and 3 - 2 = 1, so it goes on; "cantado/x/001.mp3" has
  // 0 against 1 and is refused. The size check above keeps the subtraction from wrapping.
  if (!kind_at || *kind_at != components.size() - 2) return std::nullopt;

  const std::string_view file = components.back();
  if (file.front() == '.') return std::nullopt;
  if (!is_track_file_name(file)) return std::nullopt;
  return PackTrack{kind, std::string(file)};
}

std::filesystem::path track_destination(const std::filesystem::path& library, const PackTrack& t) {
  return library / t.kind / platform::path_from_utf8(t.file_name);
}

std::filesystem::path track_temporary(const std::filesystem::path& library, const PackTrack& t,
                                      std::uint64_t entry_index, const FileNameLimit& limit) {
  // The relative destination with its separator as "_" (a file name holds none of its own).
  std::string name =
      std::string(t.kind) + "_" + t.file_name + "." + std::to_string(entry_index) + std::string(kTemporarySuffix);
  // Entry 7 normally gives "cantado_001.mp3.7.tmp"; when that is too long, ".install-7.tmp". The
  // index keeps names distinct within one archive in both forms.
  if (!limit.fits(name)) {
    name = std::string(kTemporaryPrefix) + std::to_string(entry_index) + std::string(kTemporarySuffix);
  }
  return library / platform::path_from_utf8(name);
}

bool is_install_temporary(std::string_view name) {
  if (!name.ends_with(kTemporarySuffix)) return false;
  name.remove_suffix(kTemporarySuffix.size());
  if (name.starts_with(kTemporaryPrefix)) return all_digits(name.substr(kTemporaryPrefix.size()));
  // The kind folder, "_", the file name, "." and the entry's index.
  const auto dot = name.rfind('.');
  // With ".tmp" removed, "cantado_001.mp3.7" ends in digits and goes on, while "cantado_001.mp3"
  // ends in "mp3" and is left alone.
  if (dot == std::string_view::npos || !all_digits(name.substr(dot + 1))) return false;
  for (const TrackKind& kind : kTrackKinds) {
    const std::string_view k = kind.folder;
    if (name.size() > k.size() + 1 && name.starts_with(k) && name[k.size()] == '_') return true;
  }
  return false;
}

}  // namespace cantorio::audio_pack
