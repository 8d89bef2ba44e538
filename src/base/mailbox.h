// One email address as a From header holds it, after RFC 5322's mailbox grammar: a bare address
// (local-part "@" domain), or a display name followed by the address in angle brackets. Blanks and comments in
// parentheses may stand around the parts; UTF-8 text is allowed where the grammar allows printable characters.
// Line breaks and other control characters are refused everywhere.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvel {

struct Mailbox {
  std::string email;  // local-part "@" domain, as written (a quoted local part keeps its quotation marks)
  std::string name;   // the display name with quoting undone and blanks between words made single; may be empty
};

// The one mailbox in text. Fails with a short lower-case reason, such as "missing @ in the address" or
// "expected a single address" (for a list).
[[nodiscard]] Result<Mailbox> parseMailbox(std::string_view text);

}  // namespace quorvel
