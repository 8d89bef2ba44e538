/*
 * Nothing needs preparing here; closed pipes are survived by ignoring SIGPIPE.
 */
#include "platform/standard_streams.h"

#include <csignal>
#include <cstdlib>

namespace quorvel::platform {

void prepareStandardStreams(int&, char**&) {}

[[noreturn]] void exitNow(int status) { std::_Exit(status); }

void surviveClosedOutput() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace quorvel::platform
