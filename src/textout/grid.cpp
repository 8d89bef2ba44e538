#include <algorithm>

#include "base/utf8.h"
#include "textout/textout.h"

namespace quorvel::textout {

namespace {

constexpr std::size_t columnGap = 3;

}  // namespace

void Grid::Row(std::vector<std::string> cells) {
  // Cells are made safe up front, so widths are measured on exactly what is written.
  for (std::string& cell : cells) cell = safe(cell);
  rows_.push_back(std::move(cells));
}

void Grid::Flush() {
  // Every cell but a row's last belongs to a column; the last is written as it is.
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    for (std::size_t col = 0; col + 1 < row.size(); ++col) {
      if (widths.size() <= col) widths.resize(col + 1, 0);
      widths[col] = std::max(widths[col], utf8::countCodePoints(row[col]));
    }
  }
  for (std::size_t& width : widths) width += columnGap;

  std::string line;
  for (const auto& row : rows_) {
    line.clear();
    std::size_t contentEnd = 0;  // where the last written text ends: padding after it is cut off
    for (std::size_t col = 0; col < row.size(); ++col) {
      const std::string& cell = row[col];
      line += cell;
      if (!cell.empty()) contentEnd = line.size();
      if (col + 1 < row.size()) line.append(widths[col] - utf8::countCodePoints(cell), ' ');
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
