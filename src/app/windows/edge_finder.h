#pragma once
// Where Microsoft Edge is installed. Every Windows 10 and 11 has it; the program shows
// its window through it.

#include <filesystem>
#include <optional>
#include <vector>

namespace cantorio::windows {

// Where Edge is looked for, in order: the App Paths registration (the current user's,
// then the machine's in both registry views), then the usual install folders under
// %ProgramFiles(x86)%, %ProgramFiles% and %LOCALAPPDATA%.
std::vector<std::filesystem::path> edge_candidates();

// The first candidate that is an existing regular file, or nullopt when Edge is missing.
std::optional<std::filesystem::path> find_edge();

}  // namespace cantorio::windows
