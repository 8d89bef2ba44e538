// The tool server's test pipes on Windows: anonymous pipes behind C runtime descriptors, in binary mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <thread>

#include "mcp_pipe.h"

namespace quorvel::testing {

namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

bool pipes::open(int ends[2]) {
  // The size of a Linux pipe, so that a reader that stops holds up a writer as soon.
  return _pipe(ends, 64 * 1024, _O_BINARY | _O_NOINHERIT) == 0;
}

// An anonymous pipe has nothing to wait on for input: it is looked at between short sleeps.
bool pipes::readable(int fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(handleOf(fd), nullptr, 0, nullptr, &available, nullptr)) return true;  // its end: read gives 0
    if (available > 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void PipeSession::setInputNonBlocking(bool on) {
  DWORD mode = PIPE_READMODE_BYTE | (on ? PIPE_NOWAIT : PIPE_WAIT);
  ASSERT_TRUE(SetNamedPipeHandleState(handleOf(toServer_), &mode, nullptr, nullptr)) << GetLastError();
}

long PipeSession::writeSome(std::string_view data) {
  DWORD written = 0;
  if (!WriteFile(handleOf(toServer_), data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) return -1;
  return static_cast<long>(written);
}

}  // namespace quorvel::testing
