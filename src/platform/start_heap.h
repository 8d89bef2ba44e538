// The first heap pages a start fills (the command tree, the flags, the output's buffer) backed in one call rather
// than faulted in one by one: on this kind of VM a page's first touch costs about ten times what backing it
// ahead does. Only a hint: where the system refuses it, nothing changes.
#pragma once

namespace quorvel::platform {

// Call once at the start, after the standard streams and before the command tree is made.
void prepareStartHeap();

}  // namespace quorvel::platform
