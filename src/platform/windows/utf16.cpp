// UTF-8 ⇄ UTF-16 through the system's converters.

#include "platform/windows/utf16.h"

#include <windows.h>

#include <climits>

namespace cantorio::platform {

// Converts in two calls, one to count and one to write. The length is passed explicitly, so `text`
// needs no terminating null and none is counted. Empty or failed conversions give an empty string.
std::wstring utf16_from_utf8(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  // Units, not characters: "é" is two bytes and becomes one unit.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

std::string utf8_from_utf16(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  // The last two arguments must be null for CP_UTF8.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace cantorio::platform
