#include "platform/start_heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/large_memory.h"

namespace quorvel::platform {

namespace {

// About what the largest start that ends before a request fills: a family's commands and flags and their help.
constexpr std::uintptr_t startHeapBytes = 48 * 1024;
constexpr std::uintptr_t pageBytes = 4096;

// Backs at most `limit` bytes of the brk heap from the page of `from` up to the heap's end.
void backHeapFrom(const void* from, std::uintptr_t limit) {
#ifdef MADV_POPULATE_WRITE
  const auto first = reinterpret_cast<std::uintptr_t>(from) & ~(pageBytes - 1);
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // A block from a mapping of its own (no heap by brk) is left alone.
  if (top == static_cast<std::uintptr_t>(-1) || first >= top) return;
  const std::uintptr_t length = top - first < limit ? top - first : limit;
  (void)madvise(reinterpret_cast<void*>(first), length, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)limit;
#endif
}

}  // namespace

void prepareStartHeap() {
  // The next small blocks come from where this one sits, at the top of the heap the C runtime already made.
  void* probe = std::malloc(1);
  if (probe == nullptr) return;
  backHeapFrom(probe, startHeapBytes);
  std::free(probe);
}

void prepareRequestHeap(std::size_t bytes) {
  keepFreedBuffers();
  // A block this large now comes from the heap, which grows past it where it has no such room; freed, it stays
  // as the heap's free top, where the next blocks come from. Pages already backed cost little to pass over.
  void* room = std::malloc(bytes);
  if (room == nullptr) return;
  backHeapFrom(room, bytes);
  std::free(room);
}

void prepareHugeHeap(std::size_t bytes) {
  keepFreedBuffers();  // the block comes from the heap, and stays its free top once freed
  void* room = std::malloc(bytes);
  if (room == nullptr) return;
  preferHugePages(room, bytes);
  std::free(room);
}

}  // namespace quorvel::platform
