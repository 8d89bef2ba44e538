#include "mcp/message.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "base/hex_escape.h"
#include "base/json_message.h"
#include "base/utf8.h"
#include "rawjson/rawjson.h"

namespace quorvel::mcp {
namespace {

using nlohmann::json;

// Keeps track, while a line is read, of where the reader is: which message of a batch, and whether inside a
// tool call's params.arguments. Containers nested too deep are dropped and remembered.
class DepthGuard {
 public:
  explicit DepthGuard(ParsedLine& parsed) : parsed_(parsed) {}

  bool operator()(int depth, json::parse_event_t event, json& value) {
    using Event = json::parse_event_t;
    if (!started_) {
      started_ = true;
      if (event == Event::array_start) batch_ = 1;
    }
    int level = depth - batch_;  // 0 for the message object itself
    if (batch_ == 1 && depth == 1 && event != Event::object_end && event != Event::array_end) {
      message_ = next_++;
      topKey_.clear();
      paramsKey_.clear();
    }
    if (event == Event::key) {
      if (level == 1) {
        topKey_ = value.get<std::string>();
        paramsKey_.clear();
      } else if (level == 2) {
        paramsKey_ = value.get<std::string>();
      }
      return true;
    }
    if (event != Event::object_start && event != Event::array_start) return true;
    bool inArguments = level >= 2 && topKey_ == "params" && paramsKey_ == "arguments";
    if (inArguments && level - 1 > maxArgumentsDepth) {
      parsed_.argumentsTooDeep.insert(message_);
      return false;
    }
    if (!inArguments && level + 1 > maxMessageDepth) {
      parsed_.tooDeep = true;
      return false;
    }
    return true;
  }

 private:
  ParsedLine& parsed_;
  bool started_ = false;
  int batch_ = 0;  // 1 when the line is an array of messages
  size_t message_ = 0, next_ = 0;
  std::string topKey_, paramsKey_;
};

}  // namespace

Result<ParsedLine> parseLine(std::string_view line) {
  ParsedLine parsed;
  DepthGuard guard(parsed);
  // No container nests deeper than there are containers: a line with few of them, as nearly every line is, is
  // read without the guard, which costs more than the reading itself.
  constexpr std::ptrdiff_t surelyShallow = std::min(maxArgumentsDepth, maxMessageDepth) / 2;
  const bool shallow = std::count_if(line.begin(), line.end(), [](char c) { return c == '{' || c == '['; }) <= surelyShallow;
  try {
    parsed.value = shallow ? json::parse(line) : json::parse(line, std::ref(guard));
  } catch (const json::exception& e) {
    auto valid = rawjson::validate(line);
    if (!valid) return fail(valid.error());
    return fail(jsonErrorMessage(e));
  }
  return parsed;
}

std::string dumpJSON(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string dumpJSON(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

namespace {

// What a byte of a JSON string's text becomes: up to six bytes, or, for a byte that may start a multi-byte
// UTF-8 sequence (size 0), a check that it does.
struct StringByte {
  char bytes[8];
  size_t size;
};

std::array<StringByte, 256> makeStringBytes() {
  std::array<StringByte, 256> table{};
  for (int c = 0; c < 256; ++c) {
    std::string text;
    switch (c) {
      case '"': text = "\\\""; break;
      case '\\': text = "\\\\"; break;
      case '\b': text = "\\b"; break;
      case '\f': text = "\\f"; break;
      case '\n': text = "\\n"; break;
      case '\r': text = "\\r"; break;
      case '\t': text = "\\t"; break;
      default:
        if (c < 0x20) {
          appendHexEscape(text, "\\u", static_cast<char32_t>(c), 4);
        } else if (c < 0x80) {
          text = static_cast<char>(c);
        }
    }
    text.copy(table[c].bytes, text.size());
    table[c].size = text.size();
  }
  return table;
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text) {
  out += '"';
  appendJSONStringBody(out, text);
  out += '"';
}

void appendJSONStringBody(std::string& out, std::string_view text) {
  static const std::array<StringByte, 256> stringBytes = makeStringBytes();
  const size_t start = out.size();
  const char* p = text.data();
  const char* const end = p + text.size();
  bool valid = true;
  // A block of input at a time, into room for its longest form: six bytes each, and each written as eight.
  constexpr size_t blockBytes = 16 * 1024;
  while (valid && p != end) {
    const char* const blockEnd = p + std::min(blockBytes, static_cast<size_t>(end - p));
    const size_t before = out.size();
    // The size the callback is given is not used: with g++ 12 it can be the new capacity instead.
    out.resize_and_overwrite(before + 6 * static_cast<size_t>(blockEnd - p) + 8, [&](char* buffer, size_t) {
      char* w = buffer + before;
      // Writes the byte at p as it becomes, or the UTF-8 sequence it starts; false when it starts none.
      auto step = [&] {
        const StringByte& entry = stringBytes[static_cast<unsigned char>(*p)];
        if (entry.size != 0) {
          std::memcpy(w, entry.bytes, 8);
          w += entry.size;
          ++p;
          return true;
        }
        // A sequence that starts in the block may end past it: its bytes take no more room than they are.
        auto decoded = utf8::decodeFirst(std::string_view(p, static_cast<size_t>(end - p)));
        if (!decoded.valid) return false;
        std::memcpy(w, p, decoded.width);
        w += decoded.width;
        p += decoded.width;
        return true;
      };
#if defined(__SSE2__) || defined(_M_X64)
      // Sixteen bytes at a time up to the next one that is not copied as it is (a quote, a backslash, a control
      // character or a byte from 0x80): they are stored whole, and the room left is at least that.
      const __m128i quote = _mm_set1_epi8('"');
      const __m128i backslash = _mm_set1_epi8('\\');
      const __m128i lastControl = _mm_set1_epi8(0x1F);
      while (valid && blockEnd - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit) | _mm_movemask_epi8(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        if (mask == 0) {
          p += 16;
          w += 16;
          continue;
        }
        const int plain = std::countr_zero(mask);
        p += plain;
        w += plain;
        valid = step();
      }
#endif
      while (valid && p < blockEnd) valid = step();
      return static_cast<size_t>(w - buffer);
    });
  }
  if (!valid) {
    // Rare enough to leave to the library, whose way of replacing invalid bytes is the one to match.
    out.resize(start);
    const std::string quoted = dumpJSON(json(std::string(text)));
    out.append(quoted, 1, quoted.size() - 2);
  }
}

std::string resultAnswer(const json& id, std::string_view resultJson) {
  std::string answer = R"({"jsonrpc":"2.0","id":)";
  answer += dumpJSON(id);
  answer += R"(,"result":)";
  answer += resultJson;
  answer += '}';
  return answer;
}

std::string errorAnswer(const json& id, int code, std::string_view message) {
  nlohmann::ordered_json error = {{"code", code}, {"message", message}};
  std::string answer = R"({"jsonrpc":"2.0","id":)";
  answer += dumpJSON(id);
  answer += R"(,"error":)";
  answer += dumpJSON(error);
  answer += '}';
  return answer;
}

}  // namespace quorvel::mcp
