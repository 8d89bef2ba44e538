// JSON handled as bytes: validate, compact, re-indent, and split a paged list answer into its raw items.
// Nothing here decodes and re-encodes a value, so escapes, number spellings and key order survive exactly.
// No function recurses per nesting level: arbitrarily deep input is handled or refused, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/large_memory.h"

namespace quorvel::rawjson {

// Nesting deeper than this many arrays and objects is refused with "exceeded max depth", as the service's other
// clients refuse it; an indented text that deep would already take 200 MB of blanks.
inline constexpr int maxNestingDepth = 10000;

// Whether "<", ">", "&", U+2028 and U+2029 inside strings become \u003c, \u003e, \u0026, \u2028, \u2029.
enum class HTMLEscape { no, yes };

// Succeeds when json is exactly one JSON value, with optional white space around it. An empty text is invalid.
// Error messages are the reader's own, such as "unexpected end of JSON input" or
// "invalid character 'x' looking for beginning of value".
[[nodiscard]] Result<void> validate(std::string_view json);

// Appends json re-indented with two blanks per level to out, as if it stood at nesting depth `depth` (its inner
// lines get 2*(depth+1) blanks, its closing bracket 2*depth). Leading and trailing white space is dropped; empty
// arrays and objects stay "[]" and "{}"; no newline is added at the end. On invalid input out is left as it was.
[[nodiscard]] Result<void> appendIndented(std::string& out, std::string_view json, int depth = 0,
                                          HTMLEscape escape = HTMLEscape::no);

// As appendIndented, for json already found to be exactly one valid JSON value (such as an item of a page that
// splitPage accepted): the same bytes, without checking the grammar again. On text that is not valid JSON the
// output means nothing, but nothing is read outside json.
void appendIndentedValid(std::string& out, std::string_view json, int depth = 0, HTMLEscape escape = HTMLEscape::no);

// json re-indented as appendIndented does at depth 0.
[[nodiscard]] Result<std::string> indent(std::string_view json, HTMLEscape escape = HTMLEscape::no);

// json with all insignificant white space removed.
[[nodiscard]] Result<std::string> compact(std::string_view json, HTMLEscape escape = HTMLEscape::no);

// One page of a paged list answer: {"data": [...], "next_cursor": "...", "has_more": true}.
struct Page {
  std::vector<std::string> items;  // each item of data, exactly as sent (white space around it dropped)
  std::string nextCursor;          // decoded string value; empty when missing or null
  bool hasMore = false;            // false when missing or null
};

// Splits a page, appending its data items to page.items (a missing or null data adds none). Keys that are not
// data, next_cursor or has_more are skipped (validated, not kept). A value of the wrong type (data not an array,
// next_cursor not a string, has_more not a boolean) or invalid JSON is an error.
[[nodiscard]] Result<void> splitPage(std::string_view json, Page& page);

// What decides whether another page follows: has_more, and the cursor that asks for it.
struct PageTail {
  std::string nextCursor;
  bool hasMore = false;
};

// One item of a page as splitPage reads it into a PageView.
struct ItemView {
  std::string_view text;  // exactly as sent, white space around it dropped
  // Where the item's brackets, commas and colons outside strings lie, as offsets into text, in order; kept when
  // the split read the item in the compact form (marked), so that indenting it copies the runs between them.
  std::span<const std::uint32_t> marks;
  bool marked = false;
};

// A page as splitPage reads it, with each item a view into the page's own text. Moving it keeps the views.
struct PageView {
  std::vector<ItemView> items;
  std::unique_ptr<std::uint32_t[]> marks;  // the items' marks, one after the other
  std::string nextCursor;
  bool hasMore = false;
};

[[nodiscard]] Result<void> splitPage(std::string_view json, PageView& page);

// Appends each item, which a split of its page has checked, as an element of an outer array: two blanks before
// it, then the item re-indented by appendIndentedValid at depth 1 with HTML escaping, then ",\n". An item's marks,
// where it has them, spare reading its bytes one by one. The items must not lie in out.
void appendIndentedItems(std::string& out, std::span<const ItemView> items);
void appendIndentedItems(platform::LargeString& out, std::span<const ItemView> items);

// Splits a page as splitPage does, but writes each data item to out instead of keeping it, re-indented as an
// element of an outer array (two blanks before it, ",\n" after it) with HTML escaping, in the same pass that
// checks it, and escaped as the inside of a JSON string (the quote, the
// backslash and the line feed escaped, as a JSON writer escapes them), for a text that goes into a JSON document.
// nullopt, with nothing written, when the page's strings hold bytes that are not UTF-8: replacing those is left
// to the caller's JSON writer.
[[nodiscard]] Result<std::optional<PageTail>> splitPageIndentedInString(std::string_view json, std::string& out);

// The cursor and has_more of a page read backwards from its end, through the members that follow its last array
// or object, without reading the items. For a valid page it gives what splitPage gives. nullopt when the members
// at the end do not settle both (the page must then be split first); on invalid JSON the result means nothing,
// and splitPage tells what is wrong.
std::optional<PageTail> peekPageTail(std::string_view json);

}  // namespace quorvel::rawjson
