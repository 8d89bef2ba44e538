/*
 * Turns a Windows error code into the system's US English text, trims trailing line ends, full
 * stops and spaces, and falls back to "system error" and the code when no text is left.
 */
#include "platform/windows_error.h"

#include <windows.h>

#include <fmt/format.h>

#include "platform/wide_text.h"

namespace quorvel::platform {

std::string windowsErrorText(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? fromWide(std::wstring_view(buffer, length)) : std::string();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) return fmt::format("system error {}", code);
  // Only a lone leading capital is lowered: "Access" becomes "access", while "IO..." stays as it
  // is.
  if (text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) text[0] += 'a' - 'A';
  return text;
}

}  // namespace quorvel::platform
