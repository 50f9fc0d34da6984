#pragma once
// One running program per user session and library. The first start holds a named
// mutex and listens on a hidden message-only window whose class is named after the
// application identifier; a later start finds that window, asks it to bring the
// program's window forward, and ends.

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace cantorio::windows {

class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when no other start of the program holds the mutex.
  bool first() const { return first_; }

  // For a later start: lets the running one take the foreground and asks it to show
  // its window. Waits a few seconds at most for a running start still opening.
  void bring_running_forward() const;

  // For the first start: listens for later starts on a thread of its own.
  void listen();

  // What a later start brings forward: the top-level windows of the engine's process,
  // or a window of this program. The last one given wins.
  void set_window_process(DWORD process_id);
  void set_window(HWND window);

  // The program's window as it is now (the engine's application window or the
  // program's own), or null when there is none yet. Any thread.
  HWND window() const;

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void bring_forward() const;

  std::wstring class_name_;
  HANDLE mutex_ = nullptr;
  bool first_ = false;
  std::thread listener_;
  std::atomic<HWND> listener_window_{nullptr};
  std::atomic<DWORD> window_process_{0};
  std::atomic<HWND> window_{nullptr};
};

}  // namespace cantorio::windows
