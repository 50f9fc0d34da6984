// File name limits on Windows: the volume's maximum component length, in UTF-16 units.

#include "platform/file_names.h"

#include <windows.h>

#include "platform/windows/utf16.h"

namespace cantorio {

namespace {

// NTFS, FAT32 with long names and exFAT all take 255 UTF-16 units.
constexpr std::size_t kGeneralLimit = 255;

}  // namespace

FileNameLimit::FileNameLimit(const std::filesystem::path& folder) : max_(kGeneralLimit) {
  wchar_t root[MAX_PATH + 1] = {};
  DWORD component = 0;
  if (::GetVolumePathNameW(folder.c_str(), root, MAX_PATH) &&
      ::GetVolumeInformationW(root, nullptr, 0, nullptr, &component, nullptr, nullptr, 0) && component > 0) {
    max_ = component;
  }
}

bool FileNameLimit::fits(std::string_view name) const { return platform::utf16_from_utf8(name).size() <= max_; }

}  // namespace cantorio
