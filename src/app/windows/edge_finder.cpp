// Finding msedge.exe through its App Paths registration and its install folders.

#include "app/windows/edge_finder.h"

#include <windows.h>

#include <string>

namespace cantorio::windows {
namespace {

constexpr const wchar_t* kAppPathsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
constexpr const wchar_t* kInstallTail = L"Microsoft\\Edge\\Application\\msedge.exe";

// The key's default value, expanded, without the quotes some installers put around it.
std::optional<std::wstring> registered_path(HKEY root, DWORD view) {
  // Two calls are made: the first asks only for the size in bytes, the second fetches the text. If
  // the value grows too large in between, the second fails and the registration counts as absent.
  DWORD bytes = 0;
  const DWORD flags = RRF_RT_REG_SZ | view;
  if (RegGetValueW(root, kAppPathsKey, nullptr, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0) {
    return std::nullopt;
  }
  // One spare character is added: 40 bytes give 21 wide characters, so 42 bytes are offered to the
  // second call.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(root, kAppPathsKey, nullptr, flags, nullptr, value.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts the terminator and the spare characters, which would otherwise stay in the string and
  // hide a closing quote from the next test.
  value.resize(wcsnlen(value.c_str(), value.size()));
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<std::wstring> environment_folder(const wchar_t* name) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
  // When the buffer is too small, the call returns the size needed instead of a length, so a value
  // that does not fit is treated like an unset one.
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::wstring(buffer, n);
}

bool is_existing_file(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// Candidates are not checked for existence here and may repeat; find_edge does the check.
std::vector<std::filesystem::path> edge_candidates() {
  std::vector<std::filesystem::path> out;
  // The machine's two registry views are named explicitly, so the lookup does not depend on
  // whether the program is 32-bit or 64-bit.
  const std::pair<HKEY, DWORD> registrations[] = {
      {HKEY_CURRENT_USER, 0},
      {HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6464KEY},
      {HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY},
  };
  for (const auto& [root, view] : registrations) {
    if (auto path = registered_path(root, view)) out.emplace_back(*path);
  }
  for (const wchar_t* folder : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
    if (auto base = environment_folder(folder)) out.push_back(std::filesystem::path(*base) / kInstallTail);
  }
  return out;
}

std::optional<std::filesystem::path> find_edge() {
  for (const std::filesystem::path& candidate : edge_candidates()) {
    if (is_existing_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace cantorio::windows
