/*
 * Windows gives a fixed figure, and nothing is raised.
 */
#include "platform/open_files.h"

namespace quorvel::platform {

uint64_t raisedOpenFileLimit() { return 16384; }

}  // namespace quorvel::platform
