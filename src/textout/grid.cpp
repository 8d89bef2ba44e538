#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "platform/large_memory.h"
#include "rawjson/output_buffer.h"
#include "textout/textout.h"

namespace quorvel::textout {

namespace {

constexpr std::size_t columnGap = 3;
// A short table's cells fit in a first block from the heap; a long one's go on in blocks of this size (or one
// record's size, when larger).
constexpr std::size_t firstBlockSize = 16384;
constexpr std::size_t largeBlockSize = std::size_t{8} << 20;
// Output goes out in pieces of this size.
constexpr std::size_t pieceSize = std::size_t{1} << 20;

template <class T>
T readAt(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

}  // namespace

char* Grid::reserve(std::size_t size) {
  if (size > freeSize_) {
    if (free_ != nullptr) std::memcpy(free_, &blockEnd, sizeof blockEnd);
    Block block;
    if (blocks_.empty()) {
      block.size = std::max(size, firstBlockSize) + sizeof blockEnd;
      block.small = std::make_unique_for_overwrite<char[]>(block.size);
      block.data = block.small.get();
    } else {
      block.size = std::max(size, largeBlockSize) + sizeof blockEnd;
      block.large = platform::allocateLarge(block.size);
      block.data = block.large.get();
    }
    free_ = block.data;
    freeSize_ = block.size - sizeof blockEnd;
    blocks_.push_back(std::move(block));
  }
  return free_;
}

char* Grid::startRow() {
  char* head = reserve(sizeof(RowHead));
  free_ += sizeof(RowHead);
  freeSize_ -= sizeof(RowHead);
  return head;
}

std::size_t Grid::add(std::string_view text, std::size_t column, bool lastInRow) {
  // Cells are made safe up front, so widths are measured on exactly what is written.
  const bool plain = isSafe(text);
  if (!plain) {
    escaped_.clear();
    appendSafe(escaped_, text);
    text = escaped_;
  }
  std::size_t width = 0;
  if (!lastInRow) {  // a row's last cell is written as it is and belongs to no column
    width = plain ? text.size() : utf8::countCodePoints(text);
    if (widths_.size() <= column) widths_.resize(column + 1, 0);
    widths_[column] = std::max(widths_[column], width);
  }
  char* stored = reserve(sizeof(CellHead) + text.size());
  const CellHead head{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(width)};
  std::memcpy(stored, &head, sizeof head);
  if (!text.empty()) std::memcpy(stored + sizeof head, text.data(), text.size());
  free_ += sizeof head + text.size();
  freeSize_ -= sizeof head + text.size();
  return text.size();
}

void Grid::Flush() {
  // Rows are laid out into a buffer through a raw cursor, written out each time it holds a piece. Blanks go in 32
  // at a time and cells in a few fixed-size moves, both possibly writing past their end into room that the next
  // write covers: slack at the buffer's end keeps those writes inside it.
  constexpr std::size_t slack = 64;
  static constexpr char blanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (free_ != nullptr) std::memcpy(free_, &blockEnd, sizeof blockEnd);
  // A long table's buffer is one huge page; a short one's is touched only as far as it is written.
  std::size_t capacity = pieceSize + slack;
  platform::LargeBuffer large;
  std::unique_ptr<char[]> small;
  if (blocks_.size() > 1) {
    capacity = 2 * pieceSize;
    large = platform::allocateLarge(capacity);
  } else {
    small = std::make_unique_for_overwrite<char[]>(capacity);
  }
  char* begin = large ? large.get() : small.get();
  char* cur = begin;
  auto writeOut = [&] {
    out_->write(begin, static_cast<std::streamsize>(cur - begin));
    cur = begin;
  };
  // The padding of each column beyond its cell's width: the column's width plus the gap; summed for a row's size.
  std::vector<std::size_t> paddedWidths(widths_.size() + 1, 0);
  for (std::size_t i = 0; i < widths_.size(); ++i) paddedWidths[i + 1] = paddedWidths[i] + widths_[i];
  std::size_t blockIndex = 0;
  const char* p = blocks_.empty() ? nullptr : blocks_[0].data;
  // The record at p, after any blockEnd marks before it.
  auto record = [&]() -> const char* {
    while (readAt<std::uint32_t>(p) == blockEnd) p = blocks_[++blockIndex].data;
    return p;
  };
  for (std::size_t r = 0; r < rows_; ++r) {
    const auto row = readAt<RowHead>(record());
    p += sizeof(RowHead);
    // The row's most bytes: every cell with its padding, and the newline.
    std::size_t rowSize = 1 + row.textSize + row.cells * (columnGap + 32);
    if (row.cells > 1) rowSize += paddedWidths[std::min<std::size_t>(row.cells - 1, widths_.size())];
    if (static_cast<std::size_t>(begin + capacity - cur) < rowSize + slack) {
      writeOut();
      if (rowSize + slack > capacity) {  // a row larger than the buffer gets a buffer of its size
        capacity = rowSize + slack;
        large.reset();
        small = std::make_unique_for_overwrite<char[]>(capacity);
        cur = begin = small.get();
      }
    }
    char* contentEnd = cur;  // where the last written text ends: padding after it is cut off
    for (std::size_t i = 0; i < row.cells; ++i) {
      const auto cell = readAt<CellHead>(record());
      const char* text = p + sizeof(CellHead);
      p = text + cell.size;
      if (cell.size != 0) {
        rawjson::detail::copyBytes(cur, text, cell.size);
        cur += cell.size;
        contentEnd = cur;
      }
      if (i + 1 < row.cells) {
        std::size_t pad = widths_[i] + columnGap - cell.width;
        for (; pad > 32; pad -= 32, cur += 32) std::memcpy(cur, blanks, 32);
        std::memcpy(cur, blanks, 32);
        cur += pad;
      }
    }
    cur = contentEnd;
    *cur++ = '\n';
    if (static_cast<std::size_t>(cur - begin) >= pieceSize) writeOut();
  }
  writeOut();
  blocks_.clear();
  free_ = nullptr;
  freeSize_ = 0;
  rows_ = 0;
  widths_.clear();
}

Grid Columns(std::ostream& out, std::initializer_list<std::string_view> header) {
  Grid grid(out);
  grid.Row(header);
  return grid;
}

Grid Columns(std::ostream& out, const std::vector<std::string>& header) {
  Grid grid(out);
  grid.Row(header);
  return grid;
}

}  // namespace quorvel::textout
