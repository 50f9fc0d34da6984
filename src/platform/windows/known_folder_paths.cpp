// Per-user folders from SHGetKnownFolderPath, resolved on each call like the Linux ones.

#include "platform/windows/known_folder_paths.h"

#include <windows.h>
// clang-format off: the known-folder declarations need windows.h first.
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <string>

#include "base/identity.h"
#include "platform/windows/utf16.h"

namespace fs = std::filesystem;

namespace cantorio {

namespace {

// Returns the folder as Windows reports it, or a message made of `what` and the HRESULT in
// hexadecimal, such as 0x80070002.
Outcome<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* what) {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  if (FAILED(hr) || !raw) {
    // The buffer belongs to the caller even when the call fails.
    if (raw) ::CoTaskMemFree(raw);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
    return Failure{std::string("no se encontro la carpeta ") + what + " (" + code + ")"};
  }
  // Copies the text, so the buffer can be freed next.
  fs::path path(raw);
  ::CoTaskMemFree(raw);
  return path;
}

// A failed lookup passes through unchanged, keeping the message that names the folder.
Outcome<std::filesystem::path> joined_with_identifier(Outcome<std::filesystem::path> base) {
  if (!base) return base;
  return base.value() / platform::utf16_from_utf8(identity::kIdentifier);
}

}  // namespace

KnownFolderPaths::KnownFolderPaths(std::optional<fs::path> resource_dir) : resource_dir_(std::move(resource_dir)) {}

Outcome<std::filesystem::path> KnownFolderPaths::app_data_dir() const {
  return joined_with_identifier(known_folder(FOLDERID_RoamingAppData, "de datos de aplicaciones"));
}

Outcome<std::filesystem::path> KnownFolderPaths::app_local_data_dir() const {
  return joined_with_identifier(known_folder(FOLDERID_LocalAppData, "local de datos de aplicaciones"));
}

Outcome<std::filesystem::path> KnownFolderPaths::resource_dir() const {
  if (resource_dir_) return *resource_dir_;
  // A long install path does not fit MAX_PATH: grow the buffer until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return Failure{"no se pudo leer la ruta del programa"};
    // A truncated name returns the full buffer size, so only a smaller count means the whole path
    // arrived. The count leaves out the terminating NUL, and resize() drops the unused tail that
    // would otherwise become part of the path.
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer).parent_path();
    }
    // The buffer doubles from 260 through 520 and 1040 up to 33280; a path that does not fit even
    // then is given up, which bounds the loop.
    if (buffer.size() >= 32768) return Failure{"ruta del programa demasiado larga"};
    buffer.resize(buffer.size() * 2);
  }
}

// Unlike the data folders, this one is returned without the application identifier.
Outcome<std::filesystem::path> KnownFolderPaths::download_dir() const {
  return known_folder(FOLDERID_Downloads, "de descargas");
}

}  // namespace cantorio
