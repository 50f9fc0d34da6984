#pragma once
// File names from GTK as the page's text: the names the dialog and a drop hand over.

#include <glib.h>

#include <string>

namespace cantorio::shell {

// A file name in the file-system encoding as UTF-8; bytes that are not made valid.
inline std::string to_utf8_path(const char* filename) {
  gchar* utf8 = g_filename_to_utf8(filename, -1, nullptr, nullptr, nullptr);
  if (!utf8) utf8 = g_utf8_make_valid(filename, -1);
  std::string out(utf8);
  g_free(utf8);
  return out;
}

}  // namespace cantorio::shell
