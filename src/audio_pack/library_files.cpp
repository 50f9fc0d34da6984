// The rule for the folders and files a library is made of, on the platform's folder handles.

#include "audio_pack/library_files.h"

#include <cerrno>

namespace cantorio::audio_pack {

platform::Folder open_library_folder(const std::filesystem::path& library) { return platform::open_folder(library); }

platform::Folder open_kind_folder(const platform::Folder& library, std::string_view kind) {
  return platform::open_child_folder(library, kind);
}

bool cannot_open_files(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

Outcome<platform::EntryInfo, int> entry_status(const platform::Folder& kind_folder, std::string_view name) {
  return platform::child_info(kind_folder, name);
}

}  // namespace cantorio::audio_pack
