#include "platform/owner_only.h"

#include <sddl.h>

#include <string>

#include "platform/windows_error.h"

namespace quorvel::platform {

namespace {

// The current user's security identifier as text (S-1-5-21-...).
Result<std::wstring> currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return fail(windowsErrorText(GetLastError()));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<char[]> buffer(new char[size]);
  const bool got = GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!got) return fail(windowsErrorText(error));
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
    return fail(windowsErrorText(GetLastError()));
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

}  // namespace

Result<SecurityDescriptor> ownerOnlyDescriptor(bool forFolder) {
  auto sid = currentUserSid();
  if (!sid) return fail(sid.error());
  // D:P: a protected access list; one entry allowing the user full access (and, on a folder, passed on to
  // the files and folders made in it).
  const std::wstring sddl = L"D:P(A;" + std::wstring(forFolder ? L"OICI" : L"") + L";FA;;;" + *sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return fail(windowsErrorText(GetLastError()));
  }
  return SecurityDescriptor(descriptor);
}

}  // namespace quorvel::platform
