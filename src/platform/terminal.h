// The terminal: whether a descriptor is one, and one line read from it without echo.
#pragma once

#include <string>

#include "base/error.h"

namespace quorvel::platform {

bool isTerminal(int fd);

// One line typed at the terminal on fd with echo off (the terminal's own line editing applies), without its
// line end. The terminal's mode is restored afterwards, also after a signal. Fails when reading fails, and when
// the input ends before any character.
[[nodiscard]] Result<std::string> readHiddenLine(int fd);

}  // namespace quorvel::platform
