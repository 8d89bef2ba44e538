#include "platform/large_memory.h"

#include <cstdint>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace quorvel::platform {

void preferHugePages(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(hugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

LargeBuffer allocateLarge(std::size_t size) {
#if defined(__linux__)
  // Mapped with 2 MB to spare, then cut to the aligned part, so that every 2 MB of it can be one huge page.
  constexpr std::size_t hugePage = std::size_t{2} << 20;
  size = (size + 4095) & ~std::size_t{4095};
  const std::size_t mapped = size + hugePage;
  void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t aligned = (start + hugePage - 1) & ~(std::uintptr_t{hugePage} - 1);
  if (aligned > start) munmap(base, aligned - start);
  const std::uintptr_t tail = aligned + size;
  if (start + mapped > tail) munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
  auto* data = reinterpret_cast<char*>(aligned);
  preferHugePages(data, size);
  return LargeBuffer(data, LargeBufferRelease{size});
#else
  return LargeBuffer(new char[size], LargeBufferRelease{size});
#endif
}

void LargeBufferRelease::operator()(char* data) const {
#if defined(__linux__)
  if (data != nullptr) munmap(data, (size + 4095) & ~std::size_t{4095});
#else
  delete[] data;
#endif
}

void keepFreedBuffers() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    // Buffers up to 64 MB come from the heap and go back to it, where the next one of their size finds them.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  });
#endif
}

}  // namespace quorvel::platform
