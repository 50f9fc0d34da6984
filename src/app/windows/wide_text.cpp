// UTF-8 ⇄ UTF-16 through the system's own converters.

#include "app/windows/wide_text.h"

#include <windows.h>

namespace cantorio::windows {

std::wstring widen(std::string_view utf8) {
  // The converter fails on a length of zero, so empty text is answered before it is called.
  if (utf8.empty()) return {};
  // With an explicit length no terminator is counted: the two bytes of "ñ" give a size of 1.
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  // With CP_UTF8 the last two arguments must be null, here and in the sizing call, or the
  // conversion fails.
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace cantorio::windows
