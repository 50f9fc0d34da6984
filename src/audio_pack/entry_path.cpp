/*
 * Splits paths by both separators on every platform. The parts are views into the caller's text,
 * which must outlive them.
 */
#include "audio_pack/entry_path.h"

namespace cantorio::audio_pack {

bool is_entry_separator(char c) { return c == '/' || c == '\\'; }

bool starts_with_drive(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char c = path[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::vector<std::string_view> entry_path_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Reaching size() is allowed: a trailing separator gives one last empty part, which is dropped.
  // "a//./b\c" yields a, b, c.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_entry_separator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace cantorio::audio_pack
