// Which code points show as something on a screen: letters, marks, numbers, punctuation, symbols and the
// ASCII blank. Other blanks, control and format characters, surrogates, private-use and unassigned code
// points do not, so quoted texts write them as escapes.
#pragma once

namespace quorvel {

bool isPrintable(char32_t rune);

// Whether the code point is invisible yet changes what a reader sees: a format character (general category Cf,
// such as U+200B ZERO WIDTH SPACE, U+202E RIGHT-TO-LEFT OVERRIDE, U+FEFF) or the line and paragraph separators
// U+2028 and U+2029.
bool isInvisibleFormatting(char32_t rune);

}  // namespace quorvel
