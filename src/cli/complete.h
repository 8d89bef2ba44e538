// Shell completion: the candidates for the word under the cursor, worked out from the command tree itself (its
// commands, flags, the fixed words and hints its flags and arguments declare), and the line protocol between the
// shell scripts and the program's hidden completion entry.
//
// The entry is the program run as "PROGRAM __complete WORD... CURRENT": the words of the line after the program's
// name, the last one being the word under the cursor (empty after a blank). It prints one candidate a line, the
// value and, after a tab, its description when it has one, then a last line that tells the shell what to do:
// ":done" (offer these, and nothing else) or ":files" (complete file names instead).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace quorvel::cli {

// The hidden first word that makes the program answer a shell's completion request.
inline constexpr std::string_view completeWord = "__complete";

struct Candidate {
  std::string value;
  std::string description;  // one line; empty when there is none
};

struct Completion {
  std::vector<Candidate> candidates;
  bool fileNames = false;     // the shell should complete file names itself
  bool stillRunning = false;  // a source stopped waiting for an answer that may yet come
};

// The candidates for the last of words, which follow the program's name on the command line. Only a place that
// takes a domain asks the root's domain source; everything else comes from the tree.
Completion complete(Command& root, const Args& words);

// The completion in the entry's line protocol.
void writeCompletion(std::ostream& out, const Completion& completion);

}  // namespace quorvel::cli
