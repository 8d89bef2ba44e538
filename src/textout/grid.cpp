#include <algorithm>
#include <cstring>

#include "base/utf8.h"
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
  std::string text;
  text.reserve(blockSize + 4096);
  std::size_t rowStart = 0;
  for (const std::size_t rowEnd : rowEnds_) {
    std::size_t contentEnd = text.size();  // where the last written text ends: padding after it is cut off
    for (std::size_t i = rowStart; i < rowEnd; ++i) {
      const Cell& cell = cells_[i];
      text.append(cell.text, cell.size);
      if (cell.size != 0) contentEnd = text.size();
      if (i + 1 < rowEnd) text.append(widths_[i - rowStart] + columnGap - cell.width, ' ');
    }
    text.resize(contentEnd);
    text += '\n';
    rowStart = rowEnd;
    if (text.size() >= blockSize) {
      out_->write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  out_->write(text.data(), static_cast<std::streamsize>(text.size()));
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
