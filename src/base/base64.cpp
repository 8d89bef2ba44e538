#include "base/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace quorvel {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both characters of every 12-bit group, so that three input bytes take two look-ups.
struct PairTable {
  std::array<char, 4096 * 2> chars{};
  constexpr PairTable() {
    for (int i = 0; i < 4096; ++i) {
      chars[2 * i] = alphabet[i >> 6];
      chars[2 * i + 1] = alphabet[i & 63];
    }
  }
};
constexpr PairTable pairs;

inline void putPair(char* out, uint32_t group) { std::memcpy(out, &pairs.chars[2 * group], 2); }

}  // namespace

void base64EncodeTo(const unsigned char* in, std::size_t size, char* out) {
  std::size_t i = 0;
  // Twelve bytes at a time: four independent groups of three keep the processor busy.
  for (; i + 12 <= size; i += 12, out += 16) {
    for (int k = 0; k < 4; ++k) {
      const unsigned char* p = in + i + 3 * k;
      const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      putPair(out + 4 * k, v >> 12);
      putPair(out + 4 * k + 2, v & 0xfff);
    }
  }
  for (; i + 3 <= size; i += 3, out += 4) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    putPair(out, v >> 12);
    putPair(out + 2, v & 0xfff);
  }
  const std::size_t rest = size - i;
  if (rest == 0) return;
  const uint32_t v = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
  out[0] = alphabet[v >> 18];
  out[1] = alphabet[(v >> 12) & 63];
  out[2] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
  out[3] = '=';
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  const std::size_t length = base64Length(bytes.size());
  // The callback returns the size itself: g++ 12's library hands it the capacity, not the size asked for.
  out.resize_and_overwrite(length, [&](char* buffer, std::size_t) {
    base64EncodeTo(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), buffer);
    return length;
  });
  return out;
}

}  // namespace quorvel
