#include <nlohmann/json.hpp>

#include "rawjson/rawjson.h"
#include "textout/textout.h"

namespace quorvel::textout {

namespace {

constexpr std::string_view printFailure = "could not print the answer as JSON: ";

// Output is gathered in a buffer of about this size and then handed to the stream, so that a list of tens of
// megabytes is never held twice in memory.
constexpr std::size_t chunkSize = 64 * 1024;

void writeOut(std::ostream& out, std::string& buffer) {
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  buffer.clear();
}

}  // namespace

Result<void> Indented(std::ostream& out, const std::vector<std::string>& rawItems) {
  if (rawItems.empty()) {
    out << "[]\n";
    return {};
  }
  // Every item is checked before the first byte goes out, so a bad item leaves no half-written array.
  for (const std::string& item : rawItems) {
    if (auto valid = rawjson::validate(item); !valid) return fail(Error::wrap(printFailure, valid.error()));
  }

  std::string buffer;
  buffer.reserve(chunkSize * 2);
  buffer += "[\n";
  for (std::size_t i = 0; i < rawItems.size(); ++i) {
    buffer += "  ";
    if (auto added = rawjson::appendIndented(buffer, rawItems[i], 1, rawjson::HTMLEscape::yes); !added) {
      return fail(Error::wrap(printFailure, added.error()));
    }
    buffer += i + 1 < rawItems.size() ? ",\n" : "\n";
    if (buffer.size() >= chunkSize) writeOut(out, buffer);
  }
  buffer += "]\n";
  writeOut(out, buffer);
  return {};
}

Result<void> Indented(std::ostream& out, const nlohmann::json& value) {
  std::string compact;
  try {
    // The default object type keeps its keys sorted. Invalid UTF-8 in a string is replaced rather than refused.
    compact = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::wrap(printFailure, Error(e.what())));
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
