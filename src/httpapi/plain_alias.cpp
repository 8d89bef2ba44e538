#include "httpapi/plain_alias.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "rawjson/byte_scan.h"
#include "rawjson/decode_string.h"

namespace quorvel::httpapi {

namespace {

using rawjson::detail::skipSpace;

// The alias's keys, matched exactly as the record reader matches them.
enum Key : int { id, alias, destinations, enabled, pausedHandling, importantOnly, replyFromAlias, other };

// Whether the text at p begins with spelling, the whole of a quoted key; p then moves past it.
bool startsWith(const char*& p, const char* end, std::string_view spelling) {
  if (static_cast<std::size_t>(end - p) < spelling.size() || std::memcmp(p, spelling.data(), spelling.size()) != 0) {
    return false;
  }
  p += spelling.size();
  return true;
}

// The alias's key whose quoted spelling begins at p (a key's opening quote), moving p past it; `other`, p left
// where it is, for any other key.
Key knownKey(const char*& p, const char* end) {
  switch (p[1]) {
    case 'i':
      if (startsWith(p, end, "\"id\"")) return id;
      if (startsWith(p, end, "\"important_only\"")) return importantOnly;
      return other;
    case 'a': return startsWith(p, end, "\"alias\"") ? alias : other;
    case 'd': return startsWith(p, end, "\"destinations\"") ? destinations : other;
    case 'e': return startsWith(p, end, "\"enabled\"") ? enabled : other;
    case 'p': return startsWith(p, end, "\"paused_handling\"") ? pausedHandling : other;
    case 'r': return startsWith(p, end, "\"reply_from_alias\"") ? replyFromAlias : other;
    default: return other;
  }
}

// The body of the string whose quote is at p, when it is plain ASCII without escapes (it then reads as itself);
// p moves past its closing quote. False for any other string.
bool plainString(const char*& p, const char* end, std::string_view& body) {
  const char* start = p + 1;
  const char* stop = rawjson::detail::findPlainStringEnd(start, end);
  if (stop == end || *stop != '"') return false;
  body = std::string_view(start, static_cast<std::size_t>(stop - start));
  p = stop + 1;
  return true;
}

// Each reader below takes the value at `value` into out and gives the position after it, or null when the value
// is not one that the quick reading takes.

// A text field: a plain string, or null for none.
const char* readText(const char* value, const char* end, std::string_view& out) {
  if (*value == 'n') {
    out = {};
    return value + 4;
  }
  return *value == '"' && plainString(value, end, out) ? value : nullptr;
}

const char* readBool(const char* value, bool& out) {
  out = *value == 't';
  switch (*value) {
    case 't':
    case 'n': return value + 4;
    case 'f': return value + 5;
    default: return nullptr;
  }
}

// A whole number written without a fraction or an exponent, in range; or null for 0.
const char* readWholeNumber(const char* value, const char* end, int64_t& out) {
  if (*value == 'n') {
    out = 0;
    return value + 4;
  }
  const char* p = value;
  if (p != end && *p == '-') ++p;
  while (p != end && rawjson::detail::isDigit(*p)) ++p;
  if (p == value || (p != end && (*p == '.' || *p == 'e' || *p == 'E'))) return nullptr;
  return std::from_chars(value, p, out).ec == std::errc() ? p : nullptr;
}

// The destinations: null for none, or an array of objects whose members are plain strings or null. Each gives its
// type and address (the last of repeated keys counting). The position after the value; null for anything else.
const char* readDestinations(const char* p, const char* end, std::vector<std::pair<std::string_view, std::string_view>>& out) {
  out.clear();
  if (*p == 'n') return p + 4;
  if (*p != '[') return nullptr;
  p = skipSpace(p + 1, end);
  if (p != end && *p == ']') return p + 1;
  for (;;) {
    if (p == end || *p != '{') return nullptr;
    auto& destination = out.emplace_back();
    p = skipSpace(p + 1, end);
    if (p != end && *p == '}') {
      ++p;
    } else {
      for (;;) {
        std::string_view text;
        if (p == end || *p != '"') return nullptr;
        // Which of the two keys, if either: a key other than these must be plain, as it might decode to one.
        std::string_view* field = nullptr;
        if (startsWith(p, end, "\"type\"")) {
          field = &destination.first;
        } else if (startsWith(p, end, "\"address\"")) {
          field = &destination.second;
        } else if (std::string_view key; !plainString(p, end, key)) {
          return nullptr;
        }
        p = skipSpace(p, end);
        if (p == end || *p != ':') return nullptr;
        p = skipSpace(p + 1, end);
        if (p == end) return nullptr;
        if (*p == 'n') {
          p += 4;
        } else if (*p != '"' || !plainString(p, end, text)) {
          return nullptr;
        }
        if (field != nullptr) *field = text;
        p = skipSpace(p, end);
        if (p == end) return nullptr;
        if (*p == '}') {
          ++p;
          break;
        }
        if (*p != ',') return nullptr;
        p = skipSpace(p + 1, end);
      }
    }
    p = skipSpace(p, end);
    if (p == end) return nullptr;
    if (*p == ']') return p + 1;
    if (*p != ',') return nullptr;
    p = skipSpace(p + 1, end);
  }
}

// The position after the value at p of a key the alias does not have, in checked JSON; null for a value that could
// fail the decode (a number that may be too large for a double, or a container, which may hold one).
const char* skipOther(const char* p, const char* end) {
  switch (*p) {
    case '"':
      for (++p;;) {
        p = rawjson::detail::findStringStop<false>(p, end);
        if (p == end) return nullptr;
        if (*p == '"') return p + 1;
        p += 2;  // an escape: the escaped byte cannot end the string
      }
    case 't':
    case 'n':
      return p + 4;
    case 'f':
      return p + 5;
    case '{':
    case '[':
      return nullptr;
    default: {
      const char* start = p;
      while (p != end && (rawjson::detail::isDigit(*p) || *p == '-' || *p == '.')) ++p;
      if (p != end && (*p == 'e' || *p == 'E')) return nullptr;
      return p - start > 309 ? nullptr : p;
    }
  }
}

}  // namespace

bool readPlainAlias(std::string_view item, Alias& out) {
  const char* p = item.data();
  const char* const end = p + item.size();
  if (p == end || *p != '{') return false;
  // Everything is read before out changes, so that an item left to the record reader leaves out as it was. A key
  // met again is read again: the last one counts.
  int64_t number = 0;
  std::string_view name, handling;
  bool on = false, important = false, replies = false;
#if defined(_WIN32)
  // MinGW-w64's runtime now and then crashed running thread_local destructors as threads ended (seen under Wine).
  std::vector<std::pair<std::string_view, std::string_view>> targets;
#else
  thread_local std::vector<std::pair<std::string_view, std::string_view>> targets;
  targets.clear();
#endif
  p = skipSpace(p + 1, end);
  if (p != end && *p == '}') {
    p = end;
  }
  while (p != end) {
    if (*p != '"') return false;
    const Key key = knownKey(p, end);
    // Any other key must be plain: one with an escape or a byte above ASCII might decode to one of the alias's.
    if (std::string_view otherKey; key == other && !plainString(p, end, otherKey)) return false;
    p = skipSpace(p, end);
    if (p == end || *p != ':') return false;
    p = skipSpace(p + 1, end);
    if (p == end) return false;
    switch (key) {
      case id: p = readWholeNumber(p, end, number); break;
      case alias: p = readText(p, end, name); break;
      case destinations: p = readDestinations(p, end, targets); break;
      case enabled: p = readBool(p, on); break;
      case pausedHandling: p = readText(p, end, handling); break;
      case importantOnly: p = readBool(p, important); break;
      case replyFromAlias: p = readBool(p, replies); break;
      case other: p = skipOther(p, end); break;
    }
    if (p == nullptr) return false;
    p = skipSpace(p, end);
    if (p == end) return false;
    if (*p == '}') break;
    if (*p != ',') return false;
    p = skipSpace(p + 1, end);
  }
  out.ID = number;
  out.Alias.assign(name);
  out.Destinations.resize(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    out.Destinations[i].Type.assign(targets[i].first);
    out.Destinations[i].Address.assign(targets[i].second);
  }
  out.Enabled = on;
  out.PausedHandling.assign(handling);
  out.ImportantOnly = important;
  out.ReplyFromAlias = replies;
  return true;
}

}  // namespace quorvel::httpapi
