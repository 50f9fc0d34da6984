#pragma once
// Building and splitting Windows command lines by the rules of CommandLineToArgvW, the
// parser Edge (like every Chromium) applies to the line it is started with.

#include <string>
#include <string_view>
#include <vector>

namespace cantorio::windows {

// One argument as it must be written so that the parser gives it back unchanged:
// bare when it has no space, tab or quote and is not empty, otherwise in quotes with
// backslashes doubled where they precede a quote or the closing quote.
std::wstring quote_argument(std::wstring_view argument);

// The whole line: the program (always quoted; program names take no escapes) and its
// arguments, each quoted as above.
std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

// Switches given as one text (as in WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS), split as the
// parser splits the arguments after a program name. Empty or blank text gives none.
std::vector<std::wstring> split_arguments(std::wstring_view text);

}  // namespace cantorio::windows
