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
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path);
  std::string folder = SUCCEEDED(result) ? fromWide(path) : std::string();
  CoTaskMemFree(path);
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
