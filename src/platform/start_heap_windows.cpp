/*
 * On Windows the heap hints ask nothing: each call returns at once.
 */
#include "platform/start_heap.h"

namespace quorvel::platform {

void prepareStartHeap() {}

void prepareRequestHeap(std::size_t) {}

void prepareHugeHeap(std::size_t) {}

}  // namespace quorvel::platform
