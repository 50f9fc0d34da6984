#include "audio_pack/pack_layout.h"

#include <vector>

#include "audio_pack/text.h"
#include "audio_pack/track_kind.h"

namespace cantorio::audio_pack {

namespace {

constexpr std::string_view kTemporaryPrefix = ".install-";
constexpr std::string_view kTemporarySuffix = ".tmp";

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_drive_prefix(std::string_view component) {
  if (component.size() < 2 || component[1] != ':') return false;
  const char c = component[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::optional<PackTrack> pack_track(std::string_view name) {
  if (name.empty() || is_separator(name.back())) return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (is_separator(name.front())) return std::nullopt;  // rooted

  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (start == 0 && is_drive_prefix(part)) return std::nullopt;
    if (!part.empty() && part != ".") components.push_back(part);
    start = end + 1;
  }
  if (components.size() < 2) return std::nullopt;

  // The first kind folder, counting from the left, must stand directly above the file.
  std::optional<std::size_t> kind_at;
  std::string_view kind;
  for (std::size_t i = 0; i < components.size() && !kind_at; ++i) {
    for (std::string_view k : kTrackKinds) {
      if (iequals_ascii(components[i], k)) {
        kind_at = i;
        kind = k;
        break;
      }
    }
  }
  if (!kind_at || *kind_at != components.size() - 2) return std::nullopt;

  const std::string_view file = components.back();
  if (file.front() == '.') return std::nullopt;
  if (!ascii_lower(file).ends_with(".mp3")) return std::nullopt;
  return PackTrack{kind, std::string(file)};
}

std::filesystem::path track_destination(const std::filesystem::path& library, const PackTrack& t) {
  return library / t.kind / t.file_name;
}

std::filesystem::path track_temporary(const std::filesystem::path& library, std::uint64_t entry_index) {
  return library / (std::string(kTemporaryPrefix) + std::to_string(entry_index) + std::string(kTemporarySuffix));
}

bool is_install_temporary(std::string_view name) {
  if (!name.ends_with(kTemporarySuffix)) return false;
  name.remove_suffix(kTemporarySuffix.size());
  if (name.starts_with(kTemporaryPrefix)) return all_digits(name.substr(kTemporaryPrefix.size()));
  // Earlier versions: the kind folder, "_", the file name, "." and the entry's index.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || !all_digits(name.substr(dot + 1))) return false;
  for (std::string_view k : kTrackKinds) {
    if (name.size() > k.size() + 1 && name.starts_with(k) && name[k.size()] == '_') return true;
  }
  return false;
}

}  // namespace cantorio::audio_pack
