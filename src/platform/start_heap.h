// Heap pages a run is about to fill, backed in one call rather than faulted in one by one: on this kind of VM a
// page's first touch costs ten times or more what backing it ahead does. Only hints: where the system refuses
// them, nothing changes.
#pragma once

#include <cstddef>

namespace quorvel::platform {

// The first pages a start fills (the command tree, its flags and help texts). Call once at the start, after the
// standard streams and before the command tree is made.
void prepareStartHeap();

// Room for the next `bytes` a run fills, backed ahead; large buffers then come from the heap too, and freed ones
// stay there for reuse (keepFreedBuffers), so that they land in the backed pages. Call before loading the HTTP
// library: its TLS library's start alone fills half a megabyte.
void prepareRequestHeap(std::size_t bytes);

// Asks that the heap the calling thread's next blocks come from be backed by 2 MB pages over the next `bytes`, for
// a thread about to fill megabytes of small blocks. Under 2 MB it asks nothing.
void prepareHugeHeap(std::size_t bytes);

}  // namespace quorvel::platform
