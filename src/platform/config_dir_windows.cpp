#include "platform/config_dir.h"

#include <cstdlib>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/wide_text.h"

namespace quorvel::platform {

Result<std::string> userConfigDir() {
  // %AppData% as the environment gives it, as other programs read it; the known folder when it is not set.
  if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData != nullptr && appData[0] != L'\0') {
    return fromWide(appData);
  }
  // shell32 and ole32 only now, so that they are not loaded at every start.
  using KnownFolder = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
  using Free = void(WINAPI*)(void*);
  const HMODULE shell = LoadLibraryW(L"shell32.dll");
  const HMODULE ole = LoadLibraryW(L"ole32.dll");
  const auto knownFolder = shell != nullptr ? reinterpret_cast<KnownFolder>(reinterpret_cast<void (*)()>(
                                                  GetProcAddress(shell, "SHGetKnownFolderPath")))
                                            : nullptr;
  const auto free =
      ole != nullptr ? reinterpret_cast<Free>(reinterpret_cast<void (*)()>(GetProcAddress(ole, "CoTaskMemFree")))
                     : nullptr;
  if (knownFolder == nullptr || free == nullptr) return fail("the roaming application data folder (%AppData%) is not known");
  PWSTR path = nullptr;
  const bool found = SUCCEEDED(knownFolder(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path));
  std::string folder = found ? fromWide(path) : std::string();
  free(path);
  if (folder.empty()) return fail("the roaming application data folder (%AppData%) is not known");
  return folder;
}

std::string inFolder(std::string_view folder, std::string_view relative) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  for (char c : relative) path += c == '/' ? '\\' : c;
  return path;
}

}  // namespace quorvel::platform
