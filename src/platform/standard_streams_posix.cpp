#include "platform/standard_streams.h"

#include <csignal>

namespace quorvel::platform {

void prepareStandardStreams(int&, char**&) {}

void surviveClosedOutput() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace quorvel::platform
