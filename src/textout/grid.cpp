#include <algorithm>

#include "base/utf8.h"
#include "textout/textout.h"

namespace quorvel::textout {

namespace {

constexpr std::size_t columnGap = 3;

}  // namespace

void Grid::Row(std::vector<std::string> cells) {
  // Cells are made safe up front, so widths are measured on exactly what is written.
  for (std::string& cell : cells) {
    if (!isSafe(cell)) cell = safe(cell);
  }
  rows_.push_back(std::move(cells));
}

void Grid::Flush() {
  // Every cell but a row's last belongs to a column; the last is written as it is.
  // Each column cell's width, measured once, in row order.
  std::vector<std::size_t> widths;
  std::vector<std::size_t> cellWidths;
  for (const auto& row : rows_) {
    for (std::size_t col = 0; col + 1 < row.size(); ++col) {
      if (widths.size() <= col) widths.resize(col + 1, 0);
      const std::size_t width = utf8::countCodePoints(row[col]);
      cellWidths.push_back(width);
      widths[col] = std::max(widths[col], width);
    }
  }
  for (std::size_t& width : widths) width += columnGap;

  std::string line;
  auto cellWidth = cellWidths.begin();
  for (const auto& row : rows_) {
    line.clear();
    std::size_t contentEnd = 0;  // where the last written text ends: padding after it is cut off
    for (std::size_t col = 0; col < row.size(); ++col) {
      const std::string& cell = row[col];
      line += cell;
      if (!cell.empty()) contentEnd = line.size();
      if (col + 1 < row.size()) line.append(widths[col] - *cellWidth++, ' ');
    }
    line.resize(contentEnd);
    line += '\n';
    *out_ << line;
  }
  rows_.clear();
}

Grid Columns(std::ostream& out, std::vector<std::string> header) {
  Grid grid(out);
  grid.Row(std::move(header));
  return grid;
}

}  // namespace quorvel::textout
