// The program's version: shown by --version, sent in every request's User-Agent, given as the tool server's.
#pragma once

namespace quorvel {

inline constexpr const char* version = "2.0.0";

}  // namespace quorvel
