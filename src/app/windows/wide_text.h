#pragma once
// UTF-8 ⇄ UTF-16 for the Win32 calls of the Windows start-up. Invalid input is replaced
// by U+FFFD rather than dropped, so a name is never silently shortened.

#include <string>
#include <string_view>

namespace cantorio::windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace cantorio::windows
