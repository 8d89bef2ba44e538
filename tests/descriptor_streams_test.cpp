// The standard streams over descriptors: bytes reach the descriptor whole and in order, however the writes are
// cut against the buffer, and lines are read whole across buffer refills.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/descriptor_streams.h"

namespace quorvel::platform {
namespace {

// An unnamed temporary file's descriptor, closed at the end.
struct TemporaryFile {
  // The file comes from std::tmpfile, so it has no name and is removed when the destructor's
  // fclose runs; fd() hands its descriptor to the stream buffers under test.
  FILE* file = std::tmpfile();
  int fd() const { return fileno(file); }
  ~TemporaryFile() { std::fclose(file); }

  std::string content() const {
    std::string all;
    char buffer[4096];
    off_t at = 0;
    // pread reads from an explicit offset starting at 0, so content() neither depends on nor moves
    // the descriptor's offset left by the writes; the loop ends at end of file (0) or on an error
    // (-1).
    for (ssize_t n; (n = pread(fd(), buffer, sizeof buffer, at)) > 0; at += n) all.append(buffer, n);
    return all;
  }
};

TEST(DescriptorOutput, WritesEveryPieceWholeAndInOrder) {
  // A 16-byte buffer makes the pieces cut against it: for {15, 2}, the 15 characters stay buffered
  // and the 2 that follow do not fit after them.
  constexpr std::size_t bufferSize = 16;
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {"pieces that fit the buffer", {3, 5, 1}},
      {"exactly a buffer", {bufferSize}},
      {"a piece that does not fit after buffered text", {bufferSize - 1, 2}},
      {"a piece larger than the buffer between small ones", {10, 3 * bufferSize + 7, 2}},
      {"single characters past a buffer's end", {1, 1, bufferSize, 1}},
  };
  for (const auto& c : cases) {
    TemporaryFile file;
    std::string expected;
    {
      DescriptorOutput buffer(file.fd(), bufferSize);
      std::ostream out(&buffer);
      char next = 'a';
      for (std::size_t size : c.pieces) {
        std::string piece;
        // The letters run a to z and wrap, and `next` carries over between pieces, so a lost,
        // doubled or reordered byte changes the compared text.
        for (std::size_t i = 0; i < size; ++i, next = next == 'z' ? 'a' : next + 1) piece.push_back(next);
        // One-character pieces go through put and the others through operator<<, so both ways into
        // the buffer are covered.
        if (size == 1) {
          out.put(piece[0]);
        } else {
          out << piece;
        }
        expected += piece;
      }
      EXPECT_TRUE(out.flush()) << c.name;
    }
    // The comparison comes after the block, once the stream and its buffer have gone out of scope.
    EXPECT_EQ(file.content(), expected) << c.name;
  }
}

TEST(DescriptorOutput, AFailedWriteFailsTheFlush) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  // A write to a pipe whose read end is closed raises SIGPIPE, which would end the test process;
  // ignoring it makes the write fail with EPIPE instead. The old handler is put back at the end.
  auto previous = signal(SIGPIPE, SIG_IGN);
  DescriptorOutput buffer(ends[1], 16);
  std::ostream out(&buffer);
  out << "lost";
  // "lost" fits in the 16-byte buffer, so the failing write happens at the flush, which must
  // report it.
  EXPECT_FALSE(out.flush());
  close(ends[1]);
  signal(SIGPIPE, previous);
}

TEST(DescriptorInput, ReadsLinesWholeAcrossRefills) {
  TemporaryFile file;
  const std::string longLine(10000, 'x');
  // The last line has no line feed, so getline must still return it at end of file after joining
  // the long middle line across refills.
  const std::string text = "yes\n" + longLine + "\nlast";
  ASSERT_EQ(write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The write moved the descriptor's offset to the end; rewinding lets DescriptorInput read from
  // the start.
  ASSERT_EQ(lseek(file.fd(), 0, SEEK_SET), 0);
  DescriptorInput buffer(file.fd());
  std::istream in(&buffer);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"yes", longLine, "last"}));
}

}  // namespace
}  // namespace quorvel::platform
