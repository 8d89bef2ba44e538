// The generic text writers every command prints through, and the process-wide JSON switch.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "platform/large_memory.h"

namespace quorvel::rawjson {
struct ItemView;
}

namespace quorvel::textout {

// Set once from --output before a command's action runs; true prints the API's JSON instead of text.
extern bool jsonOutput;

// A text from outside (the API, a file) made harmless for a terminal: control characters are written as
// escapes (tab as \t, line feed as \n, carriage return as \r, others as \x1b; C1 controls as \u0085), and so
// are bytes that are not UTF-8 (as \xff), which 8-bit terminals could take for controls, and invisible
// formatting characters (U+202E as \u202e, U+E0001 as \U000e0001; see isInvisibleFormatting). Everything else,
// backslashes included, stays as it is.
std::string safe(std::string_view text);
// Appends safe(text) to out.
void appendSafe(std::string& out, std::string_view text);
// Whether text is all printable ASCII, which safe() leaves as it is (a quick test before calling it).
bool isSafe(std::string_view text);

// Aligned text columns: every column but the last is as wide as its widest cell (in code points) plus 3
// blanks; no line ends in added blanks. Cells pass through safe(), so a tab in a cell cannot break the columns.
// A row's cells are copied into large blocks as they come, each with its size and width before it, and the
// columns' widths kept up to date, so a table of a hundred thousand rows costs no allocation per cell and no second
// look at its cells before it is written; past the first block, blocks are 8 MB in huge pages.
class Grid {
 public:
  explicit Grid(std::ostream& out) : out_(&out) {}
  void Row(std::initializer_list<std::string_view> cells) { row(cells.begin(), cells.end()); }
  void Row(const std::vector<std::string>& cells) { row(cells.begin(), cells.end()); }
  // Writes all rows; call once after the last row.
  void Flush();

 private:
  // A block of the record stream: rows, each a RowHead and its cells, each a CellHead and the cell's text. A
  // record never spans blocks; where the next does not fit, a blockEnd mark sends the reader to the next block.
  struct Block {
    std::unique_ptr<char[]> small;  // the first block, from the heap
    platform::LargeBuffer large;    // any later one
    char* data;
    std::size_t size;
  };
  struct RowHead {
    std::uint32_t cells;
    std::uint32_t textSize;  // of all its cells
  };
  struct CellHead {
    std::uint32_t size;
    std::uint32_t width;  // in code points; not measured for a row's last cell
  };
  static constexpr std::uint32_t blockEnd = 0xFFFFFFFF;

  template <class It>
  void row(It first, It last) {
    char* head = startRow();
    std::size_t column = 0;
    std::size_t textSize = 0;
    for (It cell = first; cell != last; ++cell, ++column) textSize += add(*cell, column, std::next(cell) == last);
    const RowHead filled{static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(textSize)};
    std::memcpy(head, &filled, sizeof filled);
    ++rows_;
  }
  char* startRow();
  // Stores a cell; the size of the text stored.
  std::size_t add(std::string_view text, std::size_t column, bool lastInRow);
  // Room for size more bytes of records, with a blockEnd mark after them.
  char* reserve(std::size_t size);

  std::ostream* out_;
  std::vector<Block> blocks_;
  char* free_ = nullptr;  // the unused rest of the last block, less room for a blockEnd mark
  std::size_t freeSize_ = 0;
  std::size_t rows_ = 0;
  std::vector<std::size_t> widths_;  // of each column, its widest cell so far
  std::string escaped_;              // a cell made safe, before it is copied in
};

// A Grid on out with the header row added.
Grid Columns(std::ostream& out, std::initializer_list<std::string_view> header);
Grid Columns(std::ostream& out, const std::vector<std::string>& header);

// In text mode "OK: ", the text (through safe()) and a newline; in JSON mode nothing.
void OK(std::ostream& out, std::string_view text);

// A JSON array of raw API items built up one item at a time, then written whole: what Indented writes for a list.
class IndentedList {
 public:
  // Adds an item re-indented inside the array, with "<", ">", "&", U+2028 and U+2029 escaped inside strings.
  // Fails with "could not print the answer as JSON: %w" when the item is not JSON; the list stays as it was.
  [[nodiscard]] Result<void> add(std::string_view rawItem);
  // Adds the data items of a page of a list that its split (rawjson::splitPage) has checked, re-indented without
  // checking them again.
  void addItems(std::span<const rawjson::ItemView> items);
  // Writes the array and one newline; "[]" for an empty list.
  void write(std::ostream& out) const;
  // The array as write() writes it, without the newline.
  std::string text() const;

 private:
  // The items so far, each followed by ",\n", in chunks (a megabyte from the heap, then 8 MB mapped whole in huge
  // pages): a list of tens of megabytes grows without copying what it holds.
  std::vector<platform::LargeString> chunks_;
  std::size_t lastAddition_ = 0;   // the bytes the last add or addItems wrote
  platform::LargeString& chunk();  // the chunk to add to
};

// A list of raw API items as one JSON array indented by two blanks, with "<", ">", "&", U+2028 and U+2029
// escaped inside strings, and one newline; "[]" for an empty list. Items keep their keys' order.
// Fails with "could not print the answer as JSON: %w" when an item is not JSON; nothing is written then.
[[nodiscard]] Result<void> Indented(std::ostream& out, const std::vector<std::string>& rawItems);

// A value the program built (objects with sorted keys), indented the same way.
[[nodiscard]] Result<void> Indented(std::ostream& out, const nlohmann::json& value);

}  // namespace quorvel::textout
