/*
 * Checks base64Encode against the standard's short vectors, mixed zero and high bytes, a longer
 * run, and all 256 byte values in order; for each short vector, base64Length must predict the
 * encoded size from the byte count alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"

namespace quorvel {
namespace {

TEST(Base64Test, EncodesTheVectorsOfTheStandard) {
  struct Case {
    std::string bytes, encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\x10" "fo", 5), "AP8QZm8="},
      // Long enough for the twelve-byte loop, with the bytes that use "+" and "/" at the end.
      {"foobarfoobarfoobar\xfb\xff", "Zm9vYmFyZm9vYmFyZm9vYmFy+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.encoded) << c.encoded;
    // The size depends only on the byte count: 5 bytes round up to two three-byte groups, so 8
    // characters, as AP8QZm8= shows, and the 20-byte case gives 7 groups, so 28.
    EXPECT_EQ(base64Length(c.bytes.size()), c.encoded.size());
  }
}

// The 256 bytes make 85 full groups and one leftover byte, so the 344-character result ends in ==.
TEST(Base64Test, EveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(base64Encode(bytes),
            "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xN"
            "Tk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqb"
            "nJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp"
            "6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==");
}

}  // namespace
}  // namespace quorvel
