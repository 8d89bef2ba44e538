// The index is built from bit masks of 64 bytes at a time, one bit a byte: the quotes, backslashes, brackets,
// commas, colons and blanks of a block are found by 32-byte compares (AVX2), and which bytes lie inside strings
// follows from the quotes that no backslash escapes.
#include "rawjson/structural_index.h"

#include <bit>
#include <cstring>

#include "rawjson/byte_scan.h"

// GCC and Clang on x86-64 build the AVX2 code beside the rest, and it runs where the processor has AVX2. Not for
// Windows: MinGW-w64's GCC does not align the stack for 32-byte values (GCC bug 54412), and a spilled one faults.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define QUORVEL_STRUCTURAL_AVX2 1
#define QUORVEL_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt,pclmul")))
#define QUORVEL_AVX2 QUORVEL_AVX2_TARGET __attribute__((always_inline)) inline
#endif

namespace quorvel::rawjson::detail {

#ifdef QUORVEL_STRUCTURAL_AVX2
namespace {

// One 64-byte block's bytes by class, a bit each, and whether it holds a control byte anywhere: inside a string
// one is not allowed raw, and outside strings one is either white space or not allowed.
struct BlockBits {
  std::uint64_t quote, backslash, op, blank;
  bool control;
};

QUORVEL_AVX2 std::uint64_t bitsOf(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

QUORVEL_AVX2 __m256i equalTo(__m256i v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }

// The bytes of v that are brackets, commas or colons. They are told apart by their low four bits: a lookup by those
// bits gives the one operator that has them, and the byte is an operator when it is that one. "[" and "]" are
// "{" and "}" but for the bit of 0x20, which the comparison sets on both sides. That also makes the control bytes
// 0x0C and 0x1A look like "," and ":" here; a block with control bytes is refused whole.
QUORVEL_AVX2 __m256i operators(__m256i v) {
  const __m256i table = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, ':', '{', ',', '}', 0, 0);
  return _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_shuffle_epi8(table, v));
}

// The bytes of v up to 0x1F, unsigned: each is its own minimum with 0x1F.
QUORVEL_AVX2 __m256i controls(__m256i v) { return _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v); }

// The classes of the 64 bytes at p.
QUORVEL_AVX2 BlockBits classify(const char* p) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i control = _mm256_or_si256(controls(low), controls(high));
  return {bitsOf(equalTo(low, '"'), equalTo(high, '"')), bitsOf(equalTo(low, '\\'), equalTo(high, '\\')),
          bitsOf(operators(low), operators(high)), bitsOf(equalTo(low, ' '), equalTo(high, ' ')),
          _mm256_testz_si256(control, control) == 0};
}

// Bit n set where an odd number of the bits 0..n of x are set: with x the quotes, the bytes from an opening quote
// up to the byte before its closing quote. A carry-less multiplication by all ones sums every prefix at once.
QUORVEL_AVX2 std::uint64_t prefixXor(std::uint64_t x) {
  const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

// The bytes escaped by a backslash: each one after a run of backslashes of odd length. carry is whether the first
// byte of the next block is escaped by a run ending this one.
QUORVEL_AVX2 std::uint64_t escapedBytes(std::uint64_t backslash, std::uint64_t& carry) {
  constexpr std::uint64_t evenBits = 0x5555555555555555ULL;
  backslash &= ~carry;
  const std::uint64_t followsBackslash = backslash << 1 | carry;
  // Adding a run's odd start to the run carries out of its end; runs starting on odd bits are flipped so that the
  // parity of every run's length shows in one place.
  const std::uint64_t oddStarts = backslash & ~evenBits & ~followsBackslash;
  std::uint64_t evenStartSums;
  carry = __builtin_add_overflow(oddStarts, backslash, &evenStartSums) ? 1 : 0;
  return (evenBits ^ (evenStartSums << 1)) & followsBackslash;
}

// Appends base + the place of each set bit of bits. It writes up to 7 entries past the last one, which the room
// allows for, so that a block's few tokens take no branch whose way the processor has to guess; the instruction
// that counts trailing zeros is called for by name, since a compiler that knows std::countr_zero of 0 adds one.
QUORVEL_AVX2 void appendPositions(std::uint32_t*& out, std::uint32_t base, std::uint64_t bits) {
  if (bits == 0) return;
  const auto count = static_cast<int>(_mm_popcnt_u64(bits));
  std::uint32_t* o = out;
  for (int k = 0; k < 8; ++k) {
    o[k] = base + static_cast<std::uint32_t>(_tzcnt_u64(bits));
    bits = _blsr_u64(bits);
  }
  for (int k = 8; k < count; ++k) {
    o[k] = base + static_cast<std::uint32_t>(_tzcnt_u64(bits));
    bits = _blsr_u64(bits);
  }
  out += count;
}

// What the blocks of a text carry over from one to the next.
struct Carries {
  std::uint64_t inString = 0;  // all ones when the block before ended inside a string
  std::uint64_t escape = 0;    // whether the block before ended in an odd run of backslashes
  std::uint64_t scalar = 0;    // whether the block before ended in a byte of a literal or a number
};

// Appends the tokens of the block of 64 bytes at block, the one starting at offset start of the text at data, of
// which the bytes of `valid` are the text's; false when the block is refused.
QUORVEL_AVX2 bool indexBlock(const char* block, const char* data, std::size_t size, std::size_t start,
                             std::uint64_t valid, Carries& carries, std::uint32_t*& out) {
  const BlockBits bits = classify(block);
  if (bits.control) return false;
  const std::uint64_t escaped = escapedBytes(bits.backslash & valid, carries.escape) & valid;
  const std::uint64_t quote = bits.quote & ~escaped;
  const std::uint64_t inString = prefixXor(quote) ^ carries.inString;
  carries.inString = static_cast<std::uint64_t>(static_cast<std::int64_t>(inString) >> 63);
  if ((bits.blank & ~inString & valid) != 0) return false;
  for (std::uint64_t escapes = escaped & inString; escapes != 0; escapes &= escapes - 1) {
    const char* at = data + start + static_cast<std::size_t>(std::countr_zero(escapes));
    if (!isShortEscape(*at) && !isUnicodeEscape(at - 1, data + size)) return false;
  }
  // A token starts at each operator, and at each other byte outside strings that does not follow a byte of a
  // literal or a number; a quote ends such a run. (Blanks lie only inside strings here.)
  const std::uint64_t scalar = ~bits.op & valid;
  const std::uint64_t nonQuoteScalar = scalar & ~quote;
  const std::uint64_t followsScalar = nonQuoteScalar << 1 | carries.scalar;
  carries.scalar = nonQuoteScalar >> 63;
  const std::uint64_t insideOrClosing = inString ^ quote;
  appendPositions(out, static_cast<std::uint32_t>(start), (bits.op | (scalar & ~followsScalar)) & ~insideOrClosing);
  return true;
}

// The index of json into out, which has room for size + 8 entries: its end, or null.
QUORVEL_AVX2_TARGET std::uint32_t* indexBlocks(std::string_view json, std::uint32_t* out) {
  const std::size_t size = json.size();
  const char* const data = json.data();
  Carries carries;
  std::size_t start = 0;
  for (; size - start >= 64; start += 64) {
    if (!indexBlock(data + start, data, size, start, ~std::uint64_t{0}, carries, out)) return nullptr;
  }
  if (start < size) {  // the last bytes, in a block filled up with blanks that are not the text's
    alignas(32) char last[64];
    std::memset(last, ' ', sizeof last);
    std::memcpy(last, data + start, size - start);
    if (!indexBlock(last, data, size, start, (std::uint64_t{1} << (size - start)) - 1, carries, out)) return nullptr;
  }
  if (carries.inString != 0) return nullptr;
  return out;
}

}  // namespace

bool StructuralIndex::build(std::string_view json) {
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("pclmul");
  const std::size_t size = json.size();
  if (!supported || size >= 0xFFFFFF00u) return false;
  // A token at most at every byte, the end, and what appendPositions writes past it; only what is written is
  // touched.
  positions_ = std::make_unique_for_overwrite<std::uint32_t[]>(size + 8);
  std::uint32_t* end = indexBlocks(json, positions_.get());
  if (end == nullptr) return false;
  *end = static_cast<std::uint32_t>(size);
  return true;
}

#else

bool StructuralIndex::build(std::string_view) { return false; }

#endif

}  // namespace quorvel::rawjson::detail
