#include "app/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace cantorio {

void fatal(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
#ifdef _WIN32
  // A GUI program has no console to show the line: the user sees it in a dialog.
  const std::string text = "Cantorio Velmarista no pudo iniciarse.\n\n" + std::string(message);
  std::wstring wide(
      static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      static_cast<int>(wide.size()));
  MessageBoxW(nullptr, wide.c_str(), L"Cantorio Velmarista", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
#endif
  std::_Exit(kFatalExitStatus);
}

}  // namespace cantorio
