// Hints to the memory system for the few large buffers of a long listing, so that tens of megabytes are not
// faulted in four kilobytes at a time. Only hints: where the system offers none of this, nothing changes.
#pragma once

#include <cstddef>

namespace quorvel::platform {

// Asks that the whole 2 MB pages inside [data, data + size) be backed by huge pages.
void preferHugePages(void* data, std::size_t size);

// Lets freed buffers of a few megabytes stay with the process for reuse, rather than being handed back to the
// system and faulted in again by the next allocation of the same size. Call once, before the buffers come.
void keepFreedBuffers();

}  // namespace quorvel::platform
