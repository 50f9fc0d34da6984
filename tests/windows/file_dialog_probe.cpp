// Shows the Windows program's file-open dialog as the page asks for a pack (a title,
// ZIP files, a starting folder) and prints the answer as JSON: the tests answer the
// dialog with the window probe and compare.
//
// Usage: file_dialog_probe.exe TITLE single|multiple START [OWNER]
// OWNER: the title of the window the dialog belongs to (another program's, as Edge's is).

#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "app/windows/file_dialog.h"
#include "platform/windows/utf16.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: file_dialog_probe.exe TITLE single|multiple START [OWNER]\n");
    return 2;
  }
  cantorio::shell::FileDialogOptions options;
  options.title = cantorio::platform::utf8_from_utf16(argv[1]);
  options.multiple = std::wcscmp(argv[2], L"multiple") == 0;
  options.filters = {{"Paquete de audios", {"zip"}}};
  options.default_path = cantorio::platform::utf8_from_utf16(argv[3]);
  HWND owner = argc == 5 ? FindWindowW(nullptr, argv[4]) : nullptr;
  if (argc == 5 && owner == nullptr) {
    std::fprintf(stderr, "no window titled as the owner\n");
    return 2;
  }
  const nlohmann::json answer = cantorio::windows::choose_files(options, owner);
  std::printf("%s\n", answer.dump().c_str());
  return 0;
}
