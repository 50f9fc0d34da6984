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
constexpr int kWidth = 560;
constexpr int kHeight = 210;
constexpr int kMargin = 16;
constexpr int kLineHeight = 18;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND add_control(HWND window, const wchar_t* kind, const std::wstring& text, DWORD style, DWORD extended, RECT place) {
  HWND control = CreateWindowExW(extended, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                                 place.right - place.left, place.bottom - place.top, window, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  return control;
}

// Shows `text`, then `address` where it can be selected and copied (for a browser that did
// not come up, or was closed), then how to end the program, in a window of the program's
// own; returns when the user closes it.
void run_window(const std::wstring& text, const std::wstring& address, SingleInstance& instance) {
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
  const LONG right = client.right - kMargin;
  LONG top = kMargin;
  add_control(window, L"STATIC", text, SS_LEFT, 0, {kMargin, top, right, top + 2 * kLineHeight});
  top += 2 * kLineHeight + kMargin / 2;
  add_control(window, L"EDIT", address, ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
              {kMargin, top, right, top + kLineHeight + 6});
  top += kLineHeight + 6 + kMargin;
  add_control(window, L"STATIC", texts::kCloseToEnd, SS_LEFT, 0, {kMargin, top, right, top + kLineHeight});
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
  run_window(opened > 32 ? texts::kOpenInBrowser : texts::kBrowserFailed, address, instance_);
  return 0;
}

}  // namespace cantorio::windows
