// The process's arguments and standard streams made the same on every system: arguments in UTF-8, standard
// input, output and error as plain bytes with "\n" line ends, and a console that shows UTF-8. Called first
// thing in main; nothing to do on Linux.
#pragma once

namespace quorvel::platform {

void prepareStandardStreams(int& argc, char**& argv);

// Ends the process at once with status, as std::_Exit does (no destructors, no exit handlers: other threads
// may still be using what those would tear down), after giving the console back what prepareStandardStreams
// changed.
[[noreturn]] void exitNow(int status);

// A reader that goes away (a closed pipe) makes writes fail with an error rather than end the process.
void surviveClosedOutput();

}  // namespace quorvel::platform
