// Texts written the way the system's messages quote them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The text in double quotes: \" and \\; \a \b \f \n \r \t \v; other control characters as \x1b; invalid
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
