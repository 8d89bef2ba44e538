// Re-indenting text that has already been checked: the layout calls of the checking indent, made from a walk that
// only looks for the bytes that change the layout. Input that is not valid JSON gives output that means nothing,
// but every read stays inside the text and the nesting level never goes below zero.
#include <array>
#include <functional>

#include "rawjson/byte_scan.h"
#include "rawjson/output_buffer.h"
#include "rawjson/rawjson.h"
#include "rawjson/writers.h"

namespace quorvel::rawjson {

namespace {

using detail::OutputBuffer;

// The bytes that end a number, true, false or null in valid JSON.
constexpr std::array<bool, 256> makeScalarEnds() {
  std::array<bool, 256> ends{};
  for (const unsigned char c : {',', '}', ']', ':', ' ', '\t', '\n', '\r'}) ends[c] = true;
  return ends;
}
constexpr std::array<bool, 256> scalarEnds = makeScalarEnds();

template <bool Html>
class ValidIndenter {
 public:
  ValidIndenter(OutputBuffer& out, std::size_t outerDepth) : writer_{out, outerDepth} {}

  // Writes the value in [p, end), white space around it dropped.
  void value(const char* p, const char* end) {
    std::size_t level = 0;
    while (p != end) {
      switch (*p) {
        case '"':
          p = string(p, end);
          break;
        case '{':
        case '[': {
          const char closer = *p == '{' ? '}' : ']';
          writer_.put(*p);
          p = detail::skipSpace(p + 1, end);
          if (p != end && *p == closer) {  // empty: stays "[]" or "{}"
            writer_.put(closer);
            ++p;
            break;
          }
          writer_.firstItem(++level);
          break;
        }
        case '}':
        case ']':
          if (level != 0) writer_.close(*p, level--);
          ++p;
          break;
        case ',':
          writer_.nextItem(level);
          ++p;
          break;
        case ':':
          writer_.colon();
          ++p;
          break;
        case ' ':
        case '\t':
        case '\n':
        case '\r':
          ++p;
          break;
        default: {  // a number or a literal, written as it stands
          const char* start = p;
          while (++p != end && !scalarEnds[static_cast<unsigned char>(*p)]) {
          }
          writer_.raw(start, static_cast<std::size_t>(p - start));
        }
      }
    }
  }

 private:
  // The string whose opening quote is at p; the position after its closing quote (or end).
  const char* string(const char* p, const char* end) {
    const char* run = p;  // start of the bytes not yet written
    ++p;
    for (;;) {
      p = detail::findStringStop<Html>(p, end);
      if (p == end) break;
      const char c = *p;
      if (c == '"') {
        ++p;
        break;
      }
      if (c == '\\') {
        p = end - p > 2 ? p + 2 : end;  // the escaped byte cannot end the string
      } else if (Html && static_cast<unsigned char>(c) >= 0x20) {
        p = htmlEscape(p, end, run);
      } else {
        ++p;  // a control byte, which checked text does not hold
      }
    }
    writer_.raw(run, static_cast<std::size_t>(p - run));
    return p;
  }

  // As the checking scanner rewrites them (see htmlRewrite).
  const char* htmlEscape(const char* p, const char* end, const char*& run) {
    const detail::HtmlRewrite rewrite = detail::htmlRewrite(p, end);
    if (rewrite.escaped == nullptr) return p + 1;
    writer_.raw(run, static_cast<std::size_t>(p - run));
    writer_.raw(rewrite.escaped, 6);
    run = p + rewrite.length;
    return run;
  }

  detail::IndentWriter<Html> writer_;
};

// Room for twice the input, as the checking indent reserves.
std::size_t expectedSize(std::size_t input, std::size_t outerDepth) { return 2 * input + 2 * outerDepth + 16; }

}  // namespace

void appendIndentedValid(std::string& out, std::string_view json, int depth, HTMLEscape escape) {
  if (json.empty()) return;
  if (!std::less<const char*>()(json.data(), out.data()) &&
      std::less<const char*>()(json.data(), out.data() + out.capacity() + 1)) {
    const std::string copy(json);  // growing out would move the text
    appendIndentedValid(out, copy, depth, escape);
    return;
  }
  const std::size_t outerDepth = depth > 0 ? static_cast<std::size_t>(depth) : 0;
  OutputBuffer buffer(out, expectedSize(json.size(), outerDepth));
  const char* end = json.data() + json.size();
  if (escape == HTMLEscape::yes) {
    ValidIndenter<true>(buffer, outerDepth).value(json.data(), end);
  } else {
    ValidIndenter<false>(buffer, outerDepth).value(json.data(), end);
  }
  buffer.commit();
}

void appendIndentedItems(std::string& out, std::span<const ItemView> items) {
  if (items.empty()) return;
  std::size_t input = 0;
  for (const ItemView& item : items) input += item.text.size();
  OutputBuffer buffer(out, expectedSize(input, 1) + 4 * items.size());
  ValidIndenter<true> indenter(buffer, 1);
  for (const ItemView& item : items) {
    buffer.write("  ", 2);
    indenter.value(item.text.data(), item.text.data() + item.text.size());
    buffer.write(",\n", 2);
  }
  buffer.commit();
}

}  // namespace quorvel::rawjson
