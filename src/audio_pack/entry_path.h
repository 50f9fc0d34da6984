#pragma once
// Paths as a pack or the page writes them: '/' or '\' separate the parts, and a leading
// "X:" is a Windows drive. One splitter for every such path the library reads.

#include <string_view>
#include <vector>

namespace cantorio::audio_pack {

bool is_entry_separator(char c);

// True when `path` starts with a drive letter and a colon ("C:", "c:x").
bool starts_with_drive(std::string_view path);

// The parts between separators, in order, without empty parts and without ".".
std::vector<std::string_view> entry_path_parts(std::string_view path);

}  // namespace cantorio::audio_pack
