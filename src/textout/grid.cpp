#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "rawjson/output_buffer.h"
#include "textout/textout.h"

namespace quorvel::textout {

namespace {

constexpr std::size_t columnGap = 3;
// Cell text is kept in blocks of this size (or one cell's size, when larger); output goes out in pieces of it.
constexpr std::size_t blockSize = std::size_t{1} << 20;

}  // namespace

char* Grid::reserve(std::size_t size) {
  if (size > freeSize_) {
    // A short table takes a small first block; long ones grow to a megabyte a block.
    const std::size_t grown = blocks_.empty() ? 16384 : std::min(blockSize, std::size_t{16384} << blocks_.size());
    freeSize_ = std::max(size, grown);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(freeSize_));
    free_ = blocks_.back().get();
  }
  return free_;
}

void Grid::add(std::string_view text, bool lastInRow) {
  // Cells are made safe up front, so widths are measured on exactly what is written.
  const bool plain = isSafe(text);
  if (!plain) {
    escaped_.clear();
    appendSafe(escaped_, text);
    text = escaped_;
  }
  char* stored = reserve(text.size());
  if (!text.empty()) std::memcpy(stored, text.data(), text.size());
  free_ += text.size();
  freeSize_ -= text.size();
  std::size_t width = 0;
  if (!lastInRow) {  // a row's last cell is written as it is and belongs to no column
    width = plain ? text.size() : utf8::countCodePoints(text);
    const std::size_t col = cells_.size() - (rowEnds_.empty() ? 0 : rowEnds_.back());
    if (widths_.size() <= col) widths_.resize(col + 1, 0);
    widths_[col] = std::max(widths_[col], width);
  }
  cells_.push_back({stored, static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(width)});
}

void Grid::Flush() {
  // Rows are laid out into a buffer through a raw cursor, written out each time it holds a block. Blanks go in 32 at
  // a time and cells in a few fixed-size moves, both possibly writing past their end into room that the next
  // write covers: slack at the buffer's end keeps those writes inside it.
  constexpr std::size_t slack = 64;
  static constexpr char blanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::size_t capacity = blockSize + slack;
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  char* begin = buffer.get();
  char* cur = begin;
  auto writeOut = [&] {
    out_->write(begin, static_cast<std::streamsize>(cur - begin));
    cur = begin;
  };
  std::size_t rowStart = 0;
  for (const std::size_t rowEnd : rowEnds_) {
    // The row's most bytes: every cell with its padding, and the newline.
    std::size_t rowSize = 1;
    for (std::size_t i = rowStart; i < rowEnd; ++i) rowSize += cells_[i].size + columnGap + 32;
    for (std::size_t i = rowStart; i + 1 < rowEnd; ++i) rowSize += widths_[i - rowStart];
    if (static_cast<std::size_t>(begin + capacity - cur) < rowSize + slack) {
      writeOut();
      if (rowSize + slack > capacity) {  // a row larger than a block gets a buffer of its size
        capacity = rowSize + slack;
        buffer = std::make_unique_for_overwrite<char[]>(capacity);
        cur = begin = buffer.get();
      }
    }
    char* contentEnd = cur;  // where the last written text ends: padding after it is cut off
    for (std::size_t i = rowStart; i < rowEnd; ++i) {
      const Cell& cell = cells_[i];
      if (cell.size != 0) {
        rawjson::detail::copyBytes(cur, cell.text, cell.size);
        cur += cell.size;
        contentEnd = cur;
      }
      if (i + 1 < rowEnd) {
        std::size_t pad = widths_[i - rowStart] + columnGap - cell.width;
        for (; pad > 32; pad -= 32, cur += 32) std::memcpy(cur, blanks, 32);
        std::memcpy(cur, blanks, 32);
        cur += pad;
      }
    }
    cur = contentEnd;
    *cur++ = '\n';
    rowStart = rowEnd;
    if (static_cast<std::size_t>(cur - begin) >= blockSize) writeOut();
  }
  writeOut();
  blocks_.clear();
  free_ = nullptr;
  freeSize_ = 0;
  cells_.clear();
  rowEnds_.clear();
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
