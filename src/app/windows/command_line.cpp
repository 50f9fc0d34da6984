// Command-line quoting and splitting for the engine's process.

#include "app/windows/command_line.h"

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <shellapi.h>

namespace cantorio::windows {

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');  // they precede the closing quote
  out.push_back(L'"');
  return out;
}

std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"";
  line += program;
  line += L"\"";
  for (const std::wstring& argument : arguments) {
    line += L' ';
    line += quote_argument(argument);
  }
  return line;
}

std::vector<std::wstring> split_arguments(std::wstring_view text) {
  if (text.find_first_not_of(L" \t\n\v") == std::wstring_view::npos) return {};
  // The parser treats its first word as a program name, with other rules: give it one.
  const std::wstring line = L"program " + std::wstring(text);
  int count = 0;
  wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
  if (words == nullptr) return {};
  std::vector<std::wstring> out(words + 1, words + count);
  LocalFree(words);
  return out;
}

}  // namespace cantorio::windows
