#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/json_message.h"
#include "platform/large_memory.h"
#include "rawjson/rawjson.h"
#include "textout/textout.h"

namespace quorvel::textout {

namespace {

constexpr std::string_view printFailure = "could not print the answer as JSON: ";

}  // namespace

platform::LargeString& IndentedList::chunk() {
  // A first chunk of 256 KB from the heap for the common short list (a page of 250 domains writes about 135 KB);
  // after it, large chunks that platform::LargeString maps in huge pages, so that tens of megabytes of output are
  // faulted in 2 MB at a time rather than 4 KB. A chunk is closed before an addition like the last one could touch memory past its size,
  // which is a whole number of huge pages: a chunk that went on a little past it would have a huge page zeroed for
  // that little. An addition takes room of about twice the text it reads (less than twice what it writes), and
  // the string's terminating null is written at the room's end.
  constexpr std::size_t firstChunk = std::size_t{256} << 10;
  constexpr std::size_t laterChunk = std::size_t{8} << 20;
  constexpr std::size_t margin = 64 * 1024;
  std::size_t chunkSize = chunks_.size() <= 1 ? firstChunk : laterChunk;
  if (chunks_.empty() || chunks_.back().size() + 2 * lastAddition_ + margin > chunkSize) {
    chunks_.emplace_back();
    chunks_.back().reserve(chunks_.size() == 1 ? firstChunk + firstChunk / 2 : laterChunk + laterChunk / 2);
  }
  return chunks_.back();
}

void IndentedList::addItems(std::span<const rawjson::ItemView> items) {
  platform::LargeString& to = chunk();
  const std::size_t before = to.size();
  rawjson::appendIndentedItems(to, items);
  lastAddition_ = to.size() - before;
}

Result<void> IndentedList::add(std::string_view rawItem) {
  // Laid out apart first: the checking indent writes to a plain text.
  std::string text = "  ";
  if (auto added = rawjson::appendIndented(text, rawItem, 1, rawjson::HTMLEscape::yes); !added) {
    return fail(Error::wrap(printFailure, added.error()));
  }
  text += ",\n";
  chunk() += text;
  lastAddition_ = text.size();
  return {};
}

void IndentedList::write(std::ostream& out) const {
  // Every item ends in ",\n"; the last one's comma is left out.
  auto last = std::find_if(chunks_.rbegin(), chunks_.rend(), [](const platform::LargeString& c) { return !c.empty(); });
  if (last == chunks_.rend()) {
    out << "[]\n";
    return;
  }
  const auto lastIndex = static_cast<std::size_t>(chunks_.rend() - last - 1);
  out << "[\n";
  for (std::size_t i = 0; i < lastIndex; ++i) out.write(chunks_[i].data(), static_cast<std::streamsize>(chunks_[i].size()));
  out.write(last->data(), static_cast<std::streamsize>(last->size() - 2));
  out << "\n]\n";
}

std::string IndentedList::text() const {
  std::size_t size = 0;
  for (const platform::LargeString& c : chunks_) size += c.size();
  if (size == 0) return "[]";
  // "[\n", the items, and "\n]" in place of the last item's ",\n".
  std::string text;
  text.reserve(size + 2);
  text += "[\n";
  for (const platform::LargeString& c : chunks_) text.append(c.data(), c.size());
  text.resize(text.size() - 2);
  text += "\n]";
  return text;
}

Result<void> Indented(std::ostream& out, const std::vector<std::string>& rawItems) {
  // The whole array is made before the first byte goes out, so a bad item leaves no half-written array.
  IndentedList list;
  for (const std::string& item : rawItems) {
    if (auto added = list.add(item); !added) return added;
  }
  list.write(out);
  return {};
}

Result<void> Indented(std::ostream& out, const nlohmann::json& value) {
  std::string compact;
  try {
    // The default object type keeps its keys sorted. Invalid UTF-8 in a string is replaced rather than refused.
    compact = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::wrap(printFailure, Error(jsonErrorMessage(e))));
  }
  // Re-indenting through the raw reader gives the same layout and HTML escapes as raw API items get.
  std::string text;
  if (auto indented = rawjson::appendIndented(text, compact, 0, rawjson::HTMLEscape::yes); !indented) {
    return fail(Error::wrap(printFailure, indented.error()));
  }
  text += '\n';
  out << text;
  return {};
}

}  // namespace quorvel::textout
