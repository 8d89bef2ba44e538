#include "platform/start_heap.h"

namespace quorvel::platform {

void prepareStartHeap() {}

}  // namespace quorvel::platform
