#include "platform/start_heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace quorvel::platform {

namespace {

// About what the largest start that ends before a request fills: a family's commands and flags and their help.
constexpr std::uintptr_t startHeapBytes = 48 * 1024;
constexpr std::uintptr_t pageBytes = 4096;

}  // namespace

void prepareStartHeap() {
#ifdef MADV_POPULATE_WRITE
  // The next small blocks come from where this one sits, at the top of the heap the C runtime already made.
  void* probe = std::malloc(1);
  if (probe == nullptr) return;
  const auto first = reinterpret_cast<std::uintptr_t>(probe) & ~(pageBytes - 1);
  std::free(probe);
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // A block from a mapping of its own (no heap by brk) is left alone.
  if (top == static_cast<std::uintptr_t>(-1) || first >= top) return;
  const std::uintptr_t length = top - first < startHeapBytes ? top - first : startHeapBytes;
  (void)madvise(reinterpret_cast<void*>(first), length, MADV_POPULATE_WRITE);
#endif
}

}  // namespace quorvel::platform
