// The named mutex, the listening window and bringing a window forward.

#include "app/windows/single_instance.h"

#include <chrono>
#include <future>

#include "base/identity.h"
#include "platform/windows/utf16.h"

namespace cantorio::windows {
namespace {

// Sent by a later start to the listening window.
constexpr UINT kBringForward = WM_APP + 1;

void show_in_front(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

struct ProcessWindowSearch {
  DWORD process_id;
  HWND found;
};

// The first visible, unowned top-level window of the process: the application window.
BOOL CALLBACK find_process_window(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ProcessWindowSearch*>(context);
  DWORD owner_process = 0;
  GetWindowThreadProcessId(window, &owner_process);
  if (owner_process != search->process_id || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

}  // namespace

SingleInstance::SingleInstance() : class_name_(platform::utf16_from_utf8(identity::kIdentifier)) {
  // Local\ is the user's session: another user of the computer runs a program of their own.
  const std::wstring mutex_name = L"Local\\" + class_name_;
  mutex_ = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  first_ = mutex_ != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
  if (HWND window = listener_window_.load()) PostMessageW(window, WM_CLOSE, 0, 0);
  if (listener_.joinable()) listener_.join();
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

void SingleInstance::bring_running_forward() const {
  // The running start may still be opening its listening window.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  HWND running = nullptr;
  while ((running = FindWindowExW(HWND_MESSAGE, nullptr, class_name_.c_str(), nullptr)) == nullptr &&
         std::chrono::steady_clock::now() < deadline) {
    Sleep(100);
  }
  if (running == nullptr) return;
  DWORD running_process = 0;
  GetWindowThreadProcessId(running, &running_process);
  // This start was just opened by the user and may hand the foreground on.
  AllowSetForegroundWindow(running_process);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(running, kBringForward, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
}

void SingleInstance::listen() {
  // Returns once the window exists (or could not be made), so the destructor always
  // finds it to close.
  std::promise<void> opened;
  std::future<void> opened_future = opened.get_future();
  listener_ = std::thread([this, &opened] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name_.c_str();
    HWND window = nullptr;
    if (RegisterClassW(&window_class) != 0) {
      window = CreateWindowExW(0, class_name_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               window_class.hInstance, nullptr);
    }
    if (window != nullptr) {
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      listener_window_ = window;
    }
    opened.set_value();
    if (window == nullptr) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  });
  opened_future.wait();
}

void SingleInstance::set_window_process(DWORD process_id) {
  window_ = nullptr;
  window_process_ = process_id;
}

void SingleInstance::set_window(HWND window) {
  window_process_ = 0;
  window_ = window;
}

HWND SingleInstance::window() const {
  if (HWND own = window_.load()) return own;
  ProcessWindowSearch search{window_process_.load(), nullptr};
  if (search.process_id == 0) return nullptr;
  EnumWindows(find_process_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void SingleInstance::bring_forward() const {
  if (HWND target = window()) show_in_front(target);
}

LRESULT CALLBACK SingleInstance::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case kBringForward:
      if (self != nullptr) self->bring_forward();
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace cantorio::windows
