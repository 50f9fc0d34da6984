// The common item dialog (IFileOpenDialog) for files or folders, with the page's title,
// filters and starting place.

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

nlohmann::json chosen(IFileOpenDialog& dialog, bool multiple) {
  Released<IShellItemArray> items;
  DWORD count = 0;
  if (FAILED(dialog.GetResults(&items.p)) || FAILED(items.p->GetCount(&count))) return nullptr;
  nlohmann::json paths = nlohmann::json::array();
  for (DWORD i = 0; i < count; ++i) {
    Released<IShellItem> item;
    PWSTR path = nullptr;
    // An item without a file system path is skipped rather than failing the whole answer.
    if (SUCCEEDED(items.p->GetItemAt(i, &item.p)) && SUCCEEDED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      paths.push_back(platform::utf8_from_utf16(path));
      CoTaskMemFree(path);
    }
  }
  if (paths.empty()) return nullptr;
  // With multiple set, even a single choice comes back as an array; otherwise it is a plain
  // string.
  return multiple ? paths : paths[0];
}

}  // namespace

nlohmann::json choose_files(const shell::FileDialogOptions& options, HWND owner) {
  // The dialog needs a single-threaded apartment on the thread that shows it.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  nlohmann::json answer = nullptr;
  {
    // The inner scope releases the dialog before CoUninitialize, since COM interfaces must not be
    // used after it.
    Released<IFileOpenDialog> dialog;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p)))) {
      FILEOPENDIALOGOPTIONS flags = 0;
      // The dialog's default options are read first so that the new flags add to them instead of
      // replacing them.
      dialog.p->GetOptions(&flags);
      flags |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST;
      if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
      if (options.directory) flags |= FOS_PICKFOLDERS;
      dialog.p->SetOptions(flags);
      if (!options.title.empty()) dialog.p->SetTitle(platform::utf16_from_utf8(options.title).c_str());
      if (!options.directory) set_file_types(*dialog.p, options.filters);
      set_start(*dialog.p, options.default_path);
      // Cancelling makes Show return a failure code, so answer stays null.
      if (SUCCEEDED(dialog.p->Show(owner))) answer = chosen(*dialog.p, options.multiple);
    }
  }
  // Only a successful CoInitializeEx is balanced, including one that found the apartment already
  // set up; on a thread with another threading model it fails and must not be undone.
  if (SUCCEEDED(apartment)) CoUninitialize();
  return answer;
}

}  // namespace cantorio::windows
