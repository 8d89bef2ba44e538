// Standard Base64 (RFC 4648, section 4: the alphabet with "+" and "/", padded with "=").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// The number of characters the encoding of size bytes takes, padding included.
constexpr std::size_t base64Length(std::size_t size) { return (size + 2) / 3 * 4; }

// Writes the encoding of in[0, size) to out, which holds base64Length(size) characters. Encoding a long input in
// pieces whose sizes are multiples of 3, each at its own place, gives the encoding of the whole.
void base64EncodeTo(const unsigned char* in, std::size_t size, char* out);

// The encoding of bytes.
std::string base64Encode(std::string_view bytes);

}  // namespace quorvel
