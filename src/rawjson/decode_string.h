// Decoding the body of a JSON string (the bytes between its quotes, already checked by the scanner) to UTF-8, with
// the rules of the service's other clients (Go's encoding/json), so that a decoded cursor or key is the same text
// they would see: escapes resolved, a \uXXXX surrogate pair joined into one code point, and a lone surrogate or a
// byte that is not valid UTF-8 replaced by U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::rawjson::detail {

// Appends the decoded text of body to out.
void appendDecodedString(std::string& out, std::string_view body);

// The end of the run of plain bytes (below 0x80, not a backslash) that starts at body[from]: the bytes decoding
// copies as they are.
std::size_t plainRunEnd(std::string_view body, std::size_t from);

// Whether body holds an escape or a byte above ASCII, so that its decoded text differs from it or must be checked.
bool needsDecoding(std::string_view body);

// Whether key names the field `name` (lower-case ASCII) as the service's other clients match JSON keys to fields:
// exactly or ignoring case, where the long s (U+017F) counts as "s" and the Kelvin sign (U+212A) as "k".
bool keyNamesField(std::string_view key, std::string_view name);

}  // namespace quorvel::rawjson::detail
