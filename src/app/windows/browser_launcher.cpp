// The default browser as the program's window, and the native window that stands for
// the program while it serves that browser.

#include "app/windows/browser_launcher.h"

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "app/windows/texts.h"
#include "platform/windows/utf16.h"

namespace cantorio::windows {
namespace {

constexpr const wchar_t* kWindowClass = L"CantorioVelmaristaBrowserWindow";
constexpr int kWidth = 520;
constexpr int kHeight = 170;
constexpr int kMargin = 16;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Shows `text` in a window of the program's own and returns when the user closes it.
void run_window(const std::wstring& text, SingleInstance& instance) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = kWindowClass;
  window_class.hIcon = LoadIconW(module, MAKEINTRESOURCEW(1));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  RegisterClassW(&window_class);
  HWND window =
      CreateWindowExW(0, kWindowClass, texts::kTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                      CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight, nullptr, nullptr, module, nullptr);
  if (window == nullptr) return;
  RECT client{};
  GetClientRect(window, &client);
  HWND label =
      CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, kMargin, kMargin,
                      client.right - 2 * kMargin, client.bottom - 2 * kMargin, window, nullptr, module, nullptr);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  instance.set_window(window);
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

int BrowserLauncher::run(const WindowRequest& request) {
  if (explain_) MessageBoxW(nullptr, texts::kNoEdge, texts::kTitle, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
  const std::wstring address = platform::utf16_from_utf8(request.address);
  // Above 32 is success; the browser is the user's, its life is not the program's.
  const auto opened =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (opened > 32) {
    run_window(texts::kOpenInBrowser, instance_);
  } else {
    run_window(std::wstring(texts::kBrowserFailed) + address, instance_);
  }
  return 0;
}

}  // namespace cantorio::windows
