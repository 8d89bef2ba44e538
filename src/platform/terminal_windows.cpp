#include "platform/terminal.h"

#include <atomic>

#include <io.h>
#include <windows.h>

#include "platform/wide_text.h"
#include "platform/windows_error.h"

namespace quorvel::platform {

namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The console whose echo is off, and its mode before, for the Ctrl-C handler. Only one hidden read runs at a time.
std::atomic<HANDLE> hiddenConsole{nullptr};
DWORD savedMode = 0;

// Ctrl-C, Ctrl-Break or the console window closing while echo is off: echo back on first, then the usual
// handling, which ends the process.
BOOL WINAPI restoreOnControl(DWORD) {
  if (HANDLE console = hiddenConsole.load(); console != nullptr) SetConsoleMode(console, savedMode);
  return FALSE;
}

// Echo off on construction (line editing kept), the saved mode back on destruction.
class EchoOff {
 public:
  explicit EchoOff(HANDLE console) : console_(console) {}

  [[nodiscard]] Result<void> start() {
    DWORD mode = 0;
    if (!GetConsoleMode(console_, &mode)) return fail(windowsErrorText(GetLastError()));
    savedMode = mode;
    hiddenConsole.store(console_);
    SetConsoleCtrlHandler(restoreOnControl, TRUE);
    active_ = true;
    const DWORD hidden = (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
    if (!SetConsoleMode(console_, hidden)) return fail(windowsErrorText(GetLastError()));
    return {};
  }

  ~EchoOff() {
    if (!active_) return;
    SetConsoleMode(console_, savedMode);
    hiddenConsole.store(nullptr);
    SetConsoleCtrlHandler(restoreOnControl, FALSE);
  }

  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE console_;
  bool active_ = false;
};

}  // namespace

bool isTerminal(int fd) {
  // A console, not merely a character device (NUL is one too).
  DWORD mode = 0;
  return GetConsoleMode(handleOf(fd), &mode) != 0;
}

Result<std::string> readHiddenLine(int fd) {
  const HANDLE console = handleOf(fd);
  EchoOff echoOff(console);
  if (auto started = echoOff.start(); !started) return fail(started.error());

  // In line input mode a read ends at the line end, so nothing after it is taken from the console.
  std::wstring line;
  for (;;) {
    wchar_t buffer[256];
    DWORD n = 0;
    if (!ReadConsoleW(console, buffer, 256, &n, nullptr)) return fail(windowsErrorText(GetLastError()));
    if (n == 0) break;
    line.append(buffer, n);
    if (line.back() == L'\n') break;
  }
  // Nothing at all, or Ctrl-Z typed alone, is the end of the input, as Ctrl-D is on Linux.
  if (line.empty() || line.starts_with(L"\x1a")) return fail("EOF");
  if (line.back() == L'\n') line.pop_back();
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  return fromWide(line);
}

}  // namespace quorvel::platform
