// A probe the Windows program's tests run under wine to see what a person sees: it
// waits for a visible top-level window with a given title, prints its class and the
// texts of its controls as JSON, and can close it as its close button would. It answers
// a file-open dialog as a person would, by typing a path into its file-name box and
// pressing the default button, and prints the title of the foreground window. It can also
// stand for another program's window in the foreground (as Edge's is, beside the program).
//
// Usage: window_probe.exe wait TITLE SECONDS [close]
//        window_probe.exe fill TITLE SECONDS PATH
//        window_probe.exe foreground
//        window_probe.exe hold TITLE SECONDS   (a window of that title, in front, until closed or SECONDS pass)
//        window_probe.exe owner TITLE SECONDS  (whether the window's owner is a window of its own process)
// Exit status 0 when the window was found, 1 when not within SECONDS.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::string json_string(const std::wstring& text) {
  std::string out = "\"";
  for (const char c : to_utf8(text)) {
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

std::wstring window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[256];
  const int n = GetClassNameW(window, name, 256);
  return std::wstring(name, n > 0 ? n : 0);
}

struct Search {
  const wchar_t* title;
  HWND found;
};

BOOL CALLBACK match_title(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  if (IsWindowVisible(window) && window_text(window) == search->title) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// An edit box's text, asked of it: GetWindowText does not read one of another process.
std::wstring control_text(HWND control) {
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length) == 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                      &copied);
  text.resize(static_cast<size_t>(copied));
  return text;
}

BOOL CALLBACK collect_text(HWND child, LPARAM context) {
  const std::wstring text = _wcsicmp(class_of(child).c_str(), L"Edit") == 0 ? control_text(child) : window_text(child);
  if (!text.empty()) reinterpret_cast<std::vector<std::wstring>*>(context)->push_back(text);
  return TRUE;
}

HWND find_window(const wchar_t* title, int seconds) {
  Search search{title, nullptr};
  for (int tries = 0; tries < seconds * 10 && search.found == nullptr; ++tries) {
    EnumWindows(match_title, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) Sleep(100);
  }
  return search.found;
}

// The dialog's file-name box: the first edit control (inside a combo box).
BOOL CALLBACK find_edit(HWND child, LPARAM context) {
  if (class_of(child) == L"Edit") {
    *reinterpret_cast<HWND*>(context) = child;
    return FALSE;
  }
  return TRUE;
}

int fill(const wchar_t* title, int seconds, const wchar_t* path) {
  HWND dialog = find_window(title, seconds);
  if (dialog == nullptr) return 1;
  HWND edit = nullptr;
  for (int tries = 0; tries < seconds * 10 && edit == nullptr; ++tries) {
    EnumChildWindows(dialog, find_edit, reinterpret_cast<LPARAM>(&edit));
    if (edit == nullptr) Sleep(100);
  }
  if (edit == nullptr) return 1;
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  return 0;
}

int wait_for(const wchar_t* title, int seconds, bool close) {
  Search search{title, find_window(title, seconds)};
  if (search.found == nullptr) return 1;
  std::vector<std::wstring> texts;
  EnumChildWindows(search.found, collect_text, reinterpret_cast<LPARAM>(&texts));
  std::string json = "{\"class\":" + json_string(class_of(search.found)) + ",\"texts\":[";
  for (size_t i = 0; i < texts.size(); ++i) json += (i > 0 ? "," : "") + json_string(texts[i]);
  std::printf("%s]}\n", json.c_str());
  std::fflush(stdout);
  // A message box with one button answers its close as that button; a file dialog as Cancel.
  if (close) PostMessageW(search.found, WM_CLOSE, 0, 0);
  return 0;
}

LRESULT CALLBACK held_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int hold(const wchar_t* title, int seconds) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = held_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"CantorioProbeHeldWindow";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 800,
                                600, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) return 1;
  SetForegroundWindow(window);
  SetTimer(window, 1, static_cast<UINT>(seconds) * 1000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) DestroyWindow(window);
    DispatchMessageW(&message);
  }
  return 0;
}

// Prints {"owned":…,"ownProcess":…}: whether the window has an owner, and whether that owner
// belongs to the window's own process (a window owned across processes gets no foreground
// of its own: the system's foreground lock keeps it behind its owner's program).
int owner_of(const wchar_t* title, int seconds) {
  HWND window = find_window(title, seconds);
  if (window == nullptr) return 1;
  HWND owner = GetWindow(window, GW_OWNER);
  DWORD window_process = 0;
  DWORD owner_process = 0;
  GetWindowThreadProcessId(window, &window_process);
  if (owner != nullptr) GetWindowThreadProcessId(owner, &owner_process);
  std::printf("{\"owned\":%s,\"ownProcess\":%s}\n", owner != nullptr ? "true" : "false",
              owner != nullptr && owner_process == window_process ? "true" : "false");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wcscmp(argv[1], L"wait") == 0) {
    return wait_for(argv[2], _wtoi(argv[3]), argc >= 5 && std::wcscmp(argv[4], L"close") == 0);
  }
  if (argc == 5 && std::wcscmp(argv[1], L"fill") == 0) return fill(argv[2], _wtoi(argv[3]), argv[4]);
  if (argc == 4 && std::wcscmp(argv[1], L"hold") == 0) return hold(argv[2], _wtoi(argv[3]));
  if (argc == 4 && std::wcscmp(argv[1], L"owner") == 0) return owner_of(argv[2], _wtoi(argv[3]));
  if (argc == 2 && std::wcscmp(argv[1], L"foreground") == 0) {
    HWND window = GetForegroundWindow();
    std::printf("%s\n", json_string(window != nullptr ? window_text(window) : L"").c_str());
    return 0;
  }
  std::fprintf(stderr,
               "usage: window_probe.exe wait TITLE SECONDS [close] | fill TITLE SECONDS PATH | foreground"
               " | hold TITLE SECONDS | owner TITLE SECONDS\n");
  return 2;
}
