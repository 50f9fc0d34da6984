// A stand-in for msedge.exe used by the Windows program's tests: it records the command
// line it was started with, shows one ordinary top-level window as Edge's application
// window would, and ends when that window is closed or when the tests ask it to.
//
// The record is JSON, {"argv":[...]} in UTF-8, written to the file named by the
// variable CANTORIO_STANDIN_RECORD; the tests ask it to end by creating the file
// "<record>.close". Like Edge, it holds the file "lockfile" in the folder given by
// --user-data-dir while it runs, and when another one already holds it (a browser of that
// profile is running) it hands over and ends at once without a window. A record path in Unix form (starting with "/"),
// as the tests on Linux give it, is read on wine's Z: drive, which is the Unix root. It depends on nothing beyond the
// Win32 API.

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMilliseconds = 100;

std::string to_utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminator
  return out;
}

// JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::wstring record_path() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableW(L"CANTORIO_STANDIN_RECORD", buffer, MAX_PATH * 4);
  if (n == 0 || n >= MAX_PATH * 4) return {};
  std::wstring path(buffer, n);
  if (path.front() == L'/') path.insert(0, L"Z:");
  return path;
}

// Written to a temporary name and renamed, so a reader never sees half a record.
void write_record(const std::wstring& path) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return;
  std::string json = "{\"argv\":[";
  for (int i = 0; i < argc; ++i) {
    if (i > 0) json += ',';
    json += json_string(to_utf8(argv[i]));
  }
  json += "]}\n";
  LocalFree(argv);

  const std::wstring partial = path + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, json.data(), static_cast<DWORD>(json.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The profile folder of --user-data-dir=, or empty.
std::wstring profile_dir() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return {};
  const std::wstring prefix = L"--user-data-dir=";
  std::wstring dir;
  for (int i = 1; i < argc; ++i) {
    if (std::wstring(argv[i]).rfind(prefix, 0) == 0) dir = argv[i] + prefix.size();
  }
  LocalFree(argv);
  return dir;
}

// Held as Chromium holds its profile's lock: shared for reading only, gone on close.
// Null when another process holds it.
HANDLE lock_profile(const std::wstring& dir) {
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring lock = dir + L"\\lockfile";
  HANDLE file = CreateFileW(lock.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

std::wstring g_close_request;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (!g_close_request.empty() && GetFileAttributesW(g_close_request.c_str()) != INVALID_FILE_ATTRIBUTES) {
        DestroyWindow(window);
      }
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int nShowCmd) {
  const std::wstring record = record_path();
  if (!record.empty()) {
    write_record(record);
    g_close_request = record + L".close";
  }
  const std::wstring profile = profile_dir();
  if (!profile.empty() && lock_profile(profile) == nullptr) return 0;  // handed to the running one

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = hInstance;
  window_class.lpszClassName = L"CantorioEdgeStandIn";
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  if (RegisterClassW(&window_class) == 0) return 1;
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Edge stand-in", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 640, 360, nullptr, nullptr, hInstance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, nShowCmd);
  SetTimer(window, kPollTimer, kPollMilliseconds, nullptr);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
