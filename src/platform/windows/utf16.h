#pragma once
// UTF-8 ⇄ UTF-16 conversion, the one place where text crosses into the Windows (wide)
// interfaces and back. Invalid input is never refused: what cannot be converted becomes
// U+FFFD, as everywhere else the program turns bytes into text.

#include <string>
#include <string_view>

namespace cantorio::platform {

std::wstring utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::wstring_view text);

}  // namespace cantorio::platform
