// Hints to the memory system for the few large buffers of a long listing, so that tens of megabytes are not
// faulted in four kilobytes at a time. Only hints: where the system offers none of this, nothing changes.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>

namespace quorvel::platform {

// Asks that the whole 2 MB pages inside [data, data + size) be backed by huge pages.
void preferHugePages(void* data, std::size_t size);

// Lets freed buffers of a few megabytes stay with the process for reuse, rather than being handed back to the
// system and faulted in again by the next allocation of the same size. Call once, before the buffers come.
void keepFreedBuffers();

// Memory for a buffer of tens of megabytes that is filled once: aligned to 2 MB and, where the system offers
// them, backed by huge pages throughout, so that it is faulted in 2 MB at a time; untouched parts cost nothing.
struct LargeBufferRelease {
  std::size_t size = 0;
  void operator()(char* data) const;
};
using LargeBuffer = std::unique_ptr<char[], LargeBufferRelease>;
// A buffer of size bytes, not filled; throws std::bad_alloc when there is no room.
LargeBuffer allocateLarge(std::size_t size);

// An allocator that takes memory of 4 MB and more from allocateLarge, and smaller memory from the heap.
template <class T>
struct LargeAllocator {
  using value_type = T;
  static constexpr std::size_t largeBytes = std::size_t{4} << 20;

  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n * sizeof(T) >= largeBytes) return reinterpret_cast<T*>(allocateLarge(n * sizeof(T)).release());
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) >= largeBytes) {
      LargeBufferRelease{n * sizeof(T)}(reinterpret_cast<char*>(p));
    } else {
      ::operator delete(p);
    }
  }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};

// A text whose buffer, once it reaches 4 MB, is mapped as allocateLarge maps it.
using LargeString = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

}  // namespace quorvel::platform
