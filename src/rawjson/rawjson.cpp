// validate, compact and indent: one pass of the value scanner over the whole text with the matching writer.
#include "rawjson/rawjson.h"

#include <functional>

#include "rawjson/byte_scan.h"
#include "rawjson/output_buffer.h"
#include "rawjson/value_scanner.h"
#include "rawjson/writers.h"

namespace quorvel::rawjson {

namespace {

using detail::OutputBuffer;

// Reads json as exactly one value with optional white space around it, handing its tokens to writer.
template <class Writer>
[[nodiscard]] Result<void> scanText(std::string_view json, Writer& writer) {
  const char* end = json.data() + json.size();
  detail::ValueScanner<Writer> scanner(end, writer);
  const char* p = scanner.value(detail::skipSpace(json.data(), end));
  if (p == nullptr) return fail(scanner.message());
  p = detail::skipSpace(p, end);
  if (p != end) return fail(detail::syntaxErrorMessage(p, end, "after top-level value"));
  return {};
}

// Runs writer over json into out; out keeps its old text unless all of json was written.
template <class Writer, class... Layout>
[[nodiscard]] Result<void> writeText(std::string& out, std::string_view json, std::size_t expected, Layout... layout) {
  OutputBuffer buffer(out, expected);
  Writer writer{buffer, layout...};
  auto written = scanText(json, writer);
  if (written) buffer.commit();
  return written;
}

// Whether text lies in out's storage, where growing out would move it.
bool viewsInto(const std::string& out, std::string_view text) {
  const std::less<const char*> before;
  return !before(text.data(), out.data()) && before(text.data(), out.data() + out.capacity() + 1);
}

}  // namespace

Result<void> validate(std::string_view json) {
  detail::NoWriter none;
  return scanText(json, none);
}

Result<void> appendIndented(std::string& out, std::string_view json, int depth, HTMLEscape escape) {
  if (viewsInto(out, json) && !json.empty()) {
    const std::string copy(json);
    return appendIndented(out, copy, depth, escape);
  }
  const std::size_t outerDepth = depth > 0 ? static_cast<std::size_t>(depth) : 0;
  // Room for twice the input: a list of records comes out about 1.6 times as long. Room never written to costs
  // address space only, while growing copies what was written so far.
  const std::size_t expected = 2 * json.size() + 2 * outerDepth + 16;
  if (escape == HTMLEscape::yes) {
    return writeText<detail::IndentWriter<true>>(out, json, expected, outerDepth);
  }
  return writeText<detail::IndentWriter<false>>(out, json, expected, outerDepth);
}

Result<std::string> indent(std::string_view json, HTMLEscape escape) {
  std::string out;
  if (auto indented = appendIndented(out, json, 0, escape); !indented) return fail(indented.error());
  return out;
}

Result<std::string> compact(std::string_view json, HTMLEscape escape) {
  // Compacting never lengthens a text, but HTML escaping does: six bytes for each "<", ">" or "&".
  std::string out;
  Result<void> written = escape == HTMLEscape::yes
                             ? writeText<detail::CompactWriter<true>>(out, json, json.size() + json.size() / 4)
                             : writeText<detail::CompactWriter<false>>(out, json, json.size());
  if (!written) return fail(written.error());
  return out;
}

}  // namespace quorvel::rawjson
