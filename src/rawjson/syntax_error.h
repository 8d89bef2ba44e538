// Syntax error messages in the words the service's other clients use (Go's encoding/json), so that a broken
// answer reads the same whichever client met it: "invalid character 'x' after object key".
#pragma once

#include <string>
#include <string_view>

namespace quorvel::rawjson::detail {

// A byte as the messages show it, in single quotes: 'x', '"', '\'', '\\', '\n', '\x01', '\u0085'. A byte of 0x80
// and above is shown as the code point of the same number ('é' for 0xE9), since it is met alone, not decoded.
std::string quoteByte(unsigned char c);

// "unexpected end of JSON input" when at is end, else "invalid character 'x' <context>".
std::string syntaxErrorMessage(const char* at, const char* end, std::string_view context);

}  // namespace quorvel::rawjson::detail
