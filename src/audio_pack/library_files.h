#pragma once
// Which folders and files of a library folder the library uses: one rule, followed both by
// the status that counts tracks and by the reading that opens them, so that a hymn counted
// as present is one that can be read. The library folder itself may be reached through a
// link (it is where the status says); below it nothing is: a kind folder or a track that
// is a link, or anything but a folder or a regular file, is not part of the library.

#include <filesystem>
#include <string_view>

#include "platform/files.h"

namespace cantorio::audio_pack {

// The library folder, links followed.
platform::Folder open_library_folder(const std::filesystem::path& library);

// The kind folder `kind` directly inside the open library folder, never through a link.
platform::Folder open_kind_folder(const platform::Folder& library, std::string_view kind);

// Whether a failure to open or list a folder, or to look at one of its entries, is the
// program's own shortage (no descriptor left in the process or the system, no memory)
// rather than something about the folder. A folder that is missing, is a link, or that
// the user may not read counts as empty; but with no descriptor left every folder would
// look empty, and a full library reported as empty invites a download of all of it.
bool cannot_open_files(int error);

// What a name inside an open kind folder is, links not followed, or the errno value.
Outcome<platform::EntryInfo, int> entry_status(const platform::Folder& kind_folder, std::string_view name);

// Whether an entry so described is a track file of the library: a regular file, which a
// link, a folder, a pipe or a device is not.
inline bool is_track_entry(const platform::EntryInfo& info) { return info.regular; }

}  // namespace cantorio::audio_pack
