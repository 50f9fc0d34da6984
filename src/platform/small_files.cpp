// Small files read and written whole: the same code for every system, over files.h.
#include "platform/small_files.h"

#include <cerrno>

#include "platform/files.h"

namespace cantorio::platform {

// Type and size are asked of the open handle, not of the path, so they describe the very file that
// is then read. With a limit of 10, a file of 10 bytes is returned and one of 11 gives EFBIG; an
// empty file gives an empty string.
Outcome<std::string, int> read_small_regular_file(const std::filesystem::path& folder_path, const std::string& name,
                                                  std::size_t limit) {
  const Folder folder = open_folder(folder_path);
  if (!folder.valid()) return Failure{folder.error};
  const OpenedFile file = open_child_file(folder, name);
  if (!file.valid()) return Failure{file.error};
  const auto info = handle_info(file.handle);
  if (!info) return Failure{info.error()};
  if (!info->regular) return Failure{EINVAL};
  if (info->size > limit) return Failure{EFBIG};
  std::string text;
  char chunk[8192];
  for (;;) {
    const auto got = read_some(file.handle, chunk, sizeof chunk);
    if (!got) return Failure{got.error()};
    if (*got == 0) break;
    text.append(chunk, *got);
    // The file may grow after its size was read.
    if (text.size() > limit) return Failure{EFBIG};
  }
  return text;
}

// The order matters: the data is flushed before the rename, so the final name never refers to
// contents still waiting to be written.
int write_private_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  OpenedFile out = create_private_file(temporary);
  if (!out.valid()) return out.error;
  int error = write_all(out.handle, text.data(), text.size());
  if (error == 0) error = flush_to_disk(out.handle);
  // close() runs whatever happened before, but its error counts only when no earlier step failed.
  if (const int closed = out.handle.close(); error == 0) error = closed;
  if (error == 0) error = replace_file(temporary, file);
  if (error != 0) remove_file(temporary);
  return error;
}

}  // namespace cantorio::platform
