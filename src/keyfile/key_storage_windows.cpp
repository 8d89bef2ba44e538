#include "keyfile/keyfile.h"

#include <windows.h>
#include <aclapi.h>

#include <string>

#include "base/hex_escape.h"
#include "platform/owner_only.h"
#include "platform/secure_random.h"
#include "platform/wide_text.h"
#include "platform/windows_error.h"

namespace quorvel::keyfile {

namespace {

// An error in the file system's own words: "open PATH: access is denied".
Error systemError(std::string_view operation, std::string_view path, DWORD code = GetLastError()) {
  return Error(std::string(operation) + " " + std::string(path) + ": " + platform::windowsErrorText(code));
}

// The folder part of path; empty for a bare name or a drive's root.
std::string parentOf(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  return path.substr(0, separator);
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes path and its missing parents, owner-only; folders that exist are left as they are.
[[nodiscard]] Result<void> makeFolders(const std::string& path) {
  const std::wstring wide = platform::toWide(path);
  if (path.empty() || isFolder(wide)) return {};
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return fail(systemError("mkdir", path, ERROR_DIRECTORY));
  }
  const std::string parent = parentOf(path);
  // "C:" is a drive, not a folder to make.
  if (!parent.empty() && !(parent.size() == 2 && parent[1] == ':')) {
    if (auto made = makeFolders(parent); !made) return made;
  }
  auto descriptor = platform::ownerOnlyDescriptor(true);
  if (!descriptor) return fail(Error::wrap("mkdir " + path + ": ", descriptor.error()));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor->get(), FALSE};
  if (!CreateDirectoryW(wide.c_str(), &attributes)) {
    const DWORD error = GetLastError();
    // Someone else may have made it meanwhile.
    if (error == ERROR_ALREADY_EXISTS && isFolder(wide)) return {};
    return fail(systemError("mkdir", path, error));
  }
  return {};
}

// A new file beside the key file, removed again unless it has been moved into place.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates folder\.api-key.<random> for writing, exclusively, with the given security.
  [[nodiscard]] Result<void> create(const std::string& folder, SECURITY_ATTRIBUTES* attributes) {
    uint8_t random[8];
    if (auto drawn = platform::secureRandomBytes(random, sizeof random); !drawn) return fail(drawn.error());
    std::string name = folder + "\\.api-key.";
    for (uint8_t byte : random) appendHexEscape(name, "", byte, 2);
    const std::wstring path = platform::toWide(name);
    handle_ = CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, 0, attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return fail(platform::windowsErrorText(GetLastError()));
    path_ = path;
    return {};
  }

  HANDLE handle() const { return handle_; }
  const std::wstring& path() const { return path_; }
  bool closeFile() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }
  // Called once the file has taken the key file's name: there is nothing left to remove.
  void keep() { path_.clear(); }

 private:
  std::wstring path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

bool writeAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    if (!WriteFile(file, data.data(), chunk, &written, nullptr)) return false;
    data.remove_prefix(written);
  }
  return true;
}

// The old key file's access list passed on to the new file, as mode bits are on Linux; false when there is no
// old file to take it from.
bool copyAccessList(const std::wstring& from, HANDLE to) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  const SECURITY_INFORMATION protection =
      (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
  const bool copied = SetSecurityInfo(to, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection, nullptr, nullptr,
                                      list, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return copied;
}

}  // namespace

Result<void> Store(std::string_view key) {
  const std::string path = Path();
  const std::string folder = parentOf(path);
  if (auto made = makeFolders(folder); !made) return made;

  auto descriptor = platform::ownerOnlyDescriptor(false);
  if (!descriptor) return fail(Error::wrap("open " + path + ": ", descriptor.error()));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor->get(), FALSE};
  TemporaryFile temporary;
  if (auto created = temporary.create(folder.empty() ? "." : folder, &attributes); !created) {
    return fail(Error::wrap("open " + path + ": ", created.error()));
  }
  std::string content(key);
  content += '\n';
  if (!writeAll(temporary.handle(), content)) return fail(systemError("write", path));
  if (!FlushFileBuffers(temporary.handle())) return fail(systemError("sync", path));

  // The new file takes over the old one's access list; a first key file is owner-only.
  const std::wstring widePath = platform::toWide(path);
  if (GetFileAttributesW(widePath.c_str()) != INVALID_FILE_ATTRIBUTES && !copyAccessList(widePath, temporary.handle())) {
    return fail(systemError("chmod", path));
  }
  if (!temporary.closeFile()) return fail(systemError("close", path));

  if (!MoveFileExW(temporary.path().c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(Error("rename " + platform::fromWide(temporary.path()) + " " + path + ": " +
                      platform::windowsErrorText(GetLastError())));
  }
  temporary.keep();
  return {};
}

Result<void> Forget() {
  const std::string path = Path();
  if (!DeleteFileW(platform::toWide(path).c_str())) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return fail(systemError("remove", path, error));
  }
  return {};
}

}  // namespace quorvel::keyfile
