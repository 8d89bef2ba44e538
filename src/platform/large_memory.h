// Hints to the memory system for the few large buffers of a long listing, so that tens of megabytes are not
// faulted in four kilobytes at a time. Only hints: where the system offers none of this, nothing changes.
#pragma once

#include <cstddef>
#include <memory>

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

}  // namespace quorvel::platform
