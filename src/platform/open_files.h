// How many files and sockets this process may hold open at once.
#pragma once

#include <cstdint>

namespace quorvel::platform {

// The soft open-files limit, raised to the hard one where the system allows it (an unlimited one counts as
// 2^20). Windows sets no such limit on sockets: a number no listing comes near.
uint64_t raisedOpenFileLimit();

}  // namespace quorvel::platform
