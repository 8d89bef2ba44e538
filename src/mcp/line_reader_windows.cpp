#include "mcp/line_reader.h"

#include <io.h>
#include <windows.h>

#include "platform/windows_error.h"

namespace quorvel::mcp {

// An event that wake() sets. Input from a pipe is waited for by looking at the pipe between short waits on the
// event (a pipe has no readiness to wait on beside it); a console's handle is waited on with the event.
struct LineReader::Waker {
  HANDLE event = nullptr;
};

namespace {

constexpr DWORD pipeLookInterval = 2;  // milliseconds

}  // namespace

LineReader::LineReader(int fd, size_t maxLine) : fd_(fd), maxLine_(maxLine), waker_(std::make_unique<Waker>()) {
  waker_->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

LineReader::~LineReader() {
  if (waker_->event != nullptr) CloseHandle(waker_->event);
}

void LineReader::wake() {
  if (waker_->event != nullptr) SetEvent(waker_->event);
}

Result<std::optional<size_t>> LineReader::readSome(char* into, size_t size) {
  const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  const HANDLE woken = waker_->event;
  auto isWoken = [&] { return woken != nullptr && WaitForSingleObject(woken, 0) == WAIT_OBJECT_0; };
  const DWORD type = GetFileType(input);
  for (;;) {
    if (isWoken()) return std::optional<size_t>();
    if (type == FILE_TYPE_PIPE) {
      DWORD available = 0;
      if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
        const DWORD error = GetLastError();
        // The writer closed its end: the end of the input.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return std::optional<size_t>(0);
        return fail(platform::windowsErrorText(error));
      }
      if (available == 0) {
        if (woken != nullptr) WaitForSingleObject(woken, pipeLookInterval);
        continue;
      }
      if (available < size) size = available;
    } else if (type == FILE_TYPE_CHAR && woken != nullptr) {
      const HANDLE both[2] = {woken, input};
      if (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0) return std::optional<size_t>();
    }
    DWORD n = 0;
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (ReadFile(input, into, chunk, &n, nullptr)) return std::optional<size_t>(n);
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return std::optional<size_t>(0);
    return fail(platform::windowsErrorText(error));
  }
}

}  // namespace quorvel::mcp
