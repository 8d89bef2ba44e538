// Texts written the way the system's messages quote them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

// How much of an outside value a message shows: a longer one is cut after this many code points (each invalid
// byte counted as one) and marked with "...", so that a value of megabytes cannot make a message that never ends.
constexpr std::size_t messageValueLimit = 200;

// The part of text a message shows, and whether anything was cut off after it.
std::pair<std::string_view, bool> cutForMessage(std::string_view text);

// The text in double quotes, cut as cutForMessage does with "..." after the closing quote: \" and \\; \a \b \f \n \r \t \v; other control characters as \x1b; invalid
// UTF-8 bytes as \xff; non-printable code points as \u2028 (or \U000e0001); printable characters unchanged.
std::string quote(std::string_view text);

// The items quoted as above, separated by blanks, in square brackets: ["domain" "find"].
std::string quoteList(const std::vector<std::string>& items);

// The items as they are, separated by blanks, in square brackets: [drop forward-to].
std::string plainList(const std::vector<std::string>& items);

// The message of an operating-system error number as the system's messages write it: lower case first
// letter, as in "permission denied" or "no such file or directory".
std::string systemErrorText(int errorNumber);

}  // namespace quorvel
