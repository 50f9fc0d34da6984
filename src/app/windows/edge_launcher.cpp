// Starting Edge in application mode and waiting for its window to close.

#include "app/windows/edge_launcher.h"

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <optional>
#include <system_error>

#include "app/rendering_mode.h"
#include "app/windows/browser_launcher.h"
#include "app/windows/command_line.h"
#include "base/identity.h"
#include "platform/windows/utf16.h"

namespace cantorio::windows {
namespace {

// The variable's value, or nullopt when it is not set (set and empty is a value).
std::optional<std::wstring> environment_value(const wchar_t* name) {
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(n < size ? n : 0);
  return value;
}

// True while a browser process runs on the profile: Chromium holds the profile's
// "lockfile" open for its whole life, shared for reading only and deleted when closed.
bool profile_in_use(const std::filesystem::path& profile) {
  const std::filesystem::path lock = profile / L"lockfile";
  HANDLE file = CreateFileW(lock.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);  // left behind by a browser that did not close it: nobody holds it
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

constexpr DWORD kProfilePollMilliseconds = 500;

}  // namespace

std::filesystem::path default_profile_dir() {
  PWSTR local = nullptr;
  std::filesystem::path base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) base = local;
  CoTaskMemFree(local);
  if (base.empty()) return {};
  return base / platform::utf16_from_utf8(identity::kIdentifier) / L"EBWebView";
}

std::vector<std::wstring> engine_arguments(const WindowRequest& request, const std::filesystem::path& profile) {
  std::vector<std::wstring> out = {
      L"--app=" + platform::utf16_from_utf8(request.address),
      L"--user-data-dir=" + profile.wstring(),
      L"--window-size=" + std::to_wstring(request.width) + L"," + std::to_wstring(request.height),
      L"--no-first-run",
      L"--no-default-browser-check",
  };
  for (const std::string& extra : request.extra_args) out.push_back(platform::utf16_from_utf8(extra));
  if (const auto switches = environment_value(platform::utf16_from_utf8(kBrowserArgumentsVar).c_str())) {
    for (std::wstring& word : split_arguments(*switches)) out.push_back(std::move(word));
  } else if (request.disable_gpu) {
    out.push_back(platform::utf16_from_utf8(kDisableGpuSwitch));
  }
  return out;
}

int EdgeLauncher::run(const WindowRequest& request) {
  std::filesystem::path profile = request.profile_dir.empty() ? default_profile_dir() : request.profile_dir;
  std::error_code ignored;  // Edge makes the folder itself when this cannot
  std::filesystem::create_directories(profile, ignored);
  std::wstring line = build_command_line(edge_.wstring(), engine_arguments(request, profile));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(edge_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return BrowserLauncher(instance_).run(request);
  }
  CloseHandle(process.hThread);
  instance_.set_window_process(process.dwProcessId);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  // A browser of this profile that was already running (one left behind by an earlier
  // run) takes the window over and the process started here ends at once: the window
  // then lives as long as that browser.
  while (profile_in_use(profile)) Sleep(kProfilePollMilliseconds);
  return 0;
}

}  // namespace cantorio::windows
