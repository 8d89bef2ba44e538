// Which code points show as something on a screen: letters, marks, numbers, punctuation, symbols and the
// ASCII blank. Other blanks, control and format characters, surrogates, private-use and unassigned code
// points do not, so quoted texts write them as escapes.
#pragma once

namespace quorvel {

bool isPrintable(char32_t rune);

}  // namespace quorvel
