// The common item dialog (IFileOpenDialog) for files or folders, with the page's title,
// filters and starting place, in front of the program's window.

#include "app/windows/file_dialog.h"

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <shobjidl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/windows/utf16.h"

namespace cantorio::windows {
namespace {

// Releases a COM interface when the scope ends.
template <typename T>
struct Released {
  // Filled in by the COM calls as an out parameter; it stays null when they fail, and then nothing
  // is released.
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
};

void set_file_types(IFileOpenDialog& dialog, const std::vector<shell::FileDialogFilter>& filters) {
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  for (const auto& filter : filters) {
    std::wstring pattern;
    for (const std::string& extension : filter.extensions) {
      if (!pattern.empty()) pattern += L';';
      // Extensions mp3 and wav give "*.mp3;*.wav".
      pattern += L"*." + platform::utf16_from_utf8(extension);
    }
    // A filter without extensions is left out of both lists, which keeps names and patterns
    // matched by index.
    if (pattern.empty()) continue;
    names.push_back(platform::utf16_from_utf8(filter.name));
    patterns.push_back(std::move(pattern));
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  // The specs point into the strings of names and patterns, so they are built only once both
  // vectors have stopped growing, and both must live until SetFileTypes returns.
  for (size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
  if (!specs.empty()) dialog.SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
}

// A folder opens the dialog there; a file opens its folder with its name filled in.
void set_start(IFileOpenDialog& dialog, const std::string& default_path) {
  if (default_path.empty()) return;
  std::filesystem::path start(platform::utf16_from_utf8(default_path));
  std::error_code error;
  // A path that does not exist or cannot be examined is handled as a file: for C:\Music\new.mp3
  // the name becomes new.mp3 and the folder C:\Music.
  if (!std::filesystem::is_directory(start, error)) {
    dialog.SetFileName(start.filename().c_str());
    start = start.parent_path();
  }
  Released<IShellItem> folder;
  // If no shell item can be made for the folder, the dialog keeps its own choice of starting
  // place.
  if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder.p)))) {
    dialog.SetFolder(folder.p);
  }
}

nlohmann::ordered_json chosen(IFileOpenDialog& dialog, bool multiple) {
  Released<IShellItemArray> items;
  DWORD count = 0;
  if (FAILED(dialog.GetResults(&items.p)) || FAILED(items.p->GetCount(&count))) return nullptr;
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  for (DWORD i = 0; i < count; ++i) {
    Released<IShellItem> item;
    PWSTR path = nullptr;
    if (SUCCEEDED(items.p->GetItemAt(i, &item.p)) && SUCCEEDED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      paths.push_back(platform::utf8_from_utf16(path));
      CoTaskMemFree(path);
    }
  }
  if (paths.empty()) return nullptr;
  return multiple ? paths : paths[0];
}

// The program's window is Edge's, another process's, and has the foreground: a process
// without the foreground cannot take it, and a dialog owned by that window opens behind
// it. A window of this thread over the owner's middle (a tool window of no size: no
// taskbar button, nothing drawn) joins the foreground's input for a moment, takes the
// foreground and owns the dialog, which then opens in front, centred on the program.
class Anchor {
 public:
  explicit Anchor(HWND owner) {
    RECT area{};
    if (owner == nullptr || !GetWindowRect(owner, &area)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, (area.left + area.right) / 2,
                              (area.top + area.bottom) / 2, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) return;
    HWND foreground = GetForegroundWindow();
    const DWORD own = GetCurrentThreadId();
    const DWORD other = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const bool joined = other != 0 && other != own && AttachThreadInput(own, other, TRUE) != FALSE;
    SetForegroundWindow(window_);
    BringWindowToTop(window_);
    if (joined) AttachThreadInput(own, other, FALSE);
  }
  ~Anchor() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;

  HWND window() const { return window_; }

 private:
  HWND window_ = nullptr;
};

}  // namespace

nlohmann::ordered_json choose_files(const shell::FileDialogOptions& options, HWND owner) {
  // The dialog needs a single-threaded apartment on the thread that shows it.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  nlohmann::ordered_json answer = nullptr;
  {
    Released<IFileOpenDialog> dialog;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p)))) {
      FILEOPENDIALOGOPTIONS flags = 0;
      dialog.p->GetOptions(&flags);
      flags |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST;
      if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
      if (options.directory) flags |= FOS_PICKFOLDERS;
      dialog.p->SetOptions(flags);
      if (!options.title.empty()) dialog.p->SetTitle(platform::utf16_from_utf8(options.title).c_str());
      if (!options.directory) set_file_types(*dialog.p, options.filters);
      set_start(*dialog.p, options.default_path);
      bool shown = false;
      {
        const Anchor anchor(owner);
        shown = SUCCEEDED(dialog.p->Show(anchor.window() != nullptr ? anchor.window() : owner));
      }
      // This thread holds the foreground now: it goes back to the program's window.
      if (owner != nullptr) SetForegroundWindow(owner);
      if (shown) answer = chosen(*dialog.p, options.multiple);
    }
  }
  if (SUCCEEDED(apartment)) CoUninitialize();
  return answer;
}

}  // namespace cantorio::windows
