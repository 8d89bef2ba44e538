#include "httpapi/plain_alias.h"

#include <array>
#include <charconv>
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

Key keyOf(std::string_view key) {
  switch (key.size()) {
    case 2: return key == "id" ? id : other;
    case 5: return key == "alias" ? alias : other;
    case 7: return key == "enabled" ? enabled : other;
    case 12: return key == "destinations" ? destinations : other;
    case 14: return key == "important_only" ? importantOnly : other;
    case 15: return key == "paused_handling" ? pausedHandling : other;
    case 16: return key == "reply_from_alias" ? replyFromAlias : other;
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

// A text field: a plain string, or null for none.
bool readText(const char* value, const char* end, std::string_view& out) {
  if (*value == 'n') {
    out = {};
    return true;
  }
  return *value == '"' && plainString(value, end, out);
}

bool readBool(const char* value, bool& out) {
  if (*value != 't' && *value != 'f' && *value != 'n') return false;
  out = *value == 't';
  return true;
}

// A whole number written without a fraction or an exponent, in range; or null for 0.
bool readWholeNumber(const char* value, const char* end, int64_t& out) {
  if (*value == 'n') {
    out = 0;
    return true;
  }
  const char* p = value;
  if (p != end && *p == '-') ++p;
  while (p != end && rawjson::detail::isDigit(*p)) ++p;
  if (p == value || (p != end && (*p == '.' || *p == 'e' || *p == 'E'))) return false;
  return std::from_chars(value, p, out).ec == std::errc();
}

// The destinations: null for none, or an array of objects whose members are plain strings or null. Each gives its
// type and address (the last of repeated keys counting); false for anything else.
bool readDestinations(const char* p, const char* end, std::vector<std::pair<std::string_view, std::string_view>>& out) {
  out.clear();
  if (*p == 'n') return true;
  if (*p != '[') return false;
  p = skipSpace(p + 1, end);
  if (p != end && *p == ']') return true;
  for (;;) {
    if (p == end || *p != '{') return false;
    auto& destination = out.emplace_back();
    p = skipSpace(p + 1, end);
    if (p != end && *p == '}') {
      ++p;
    } else {
      for (;;) {
        std::string_view key, text;
        if (p == end || *p != '"' || !plainString(p, end, key)) return false;
        p = skipSpace(p, end);
        if (p == end || *p != ':') return false;
        p = skipSpace(p + 1, end);
        if (p == end) return false;
        if (*p == 'n') {
          p += 4;
        } else if (*p != '"' || !plainString(p, end, text)) {
          return false;
        }
        if (key == "type") destination.first = text;
        if (key == "address") destination.second = text;
        p = skipSpace(p, end);
        if (p == end) return false;
        if (*p == '}') {
          ++p;
          break;
        }
        if (*p != ',') return false;
        p = skipSpace(p + 1, end);
      }
    }
    p = skipSpace(p, end);
    if (p == end) return false;
    if (*p == ']') return true;
    if (*p != ',') return false;
    p = skipSpace(p + 1, end);
  }
}

}  // namespace

bool readPlainAlias(const rawjson::ItemView& item, Alias& out) {
  if (!item.object || !item.numberTooLarge.empty()) return false;
  const char* end = item.text.data() + item.text.size();
  std::array<const char*, other> values{};  // the last value of each key; null when absent
  for (const rawjson::MemberSpot& member : item.members) {
    if (const Key key = keyOf(member.rawKey); key != other) {
      values[key] = member.value;
    } else if (rawjson::detail::needsDecoding(member.rawKey)) {
      return false;  // it might decode to one of the keys
    }
  }
  // Everything is read before out changes, so that an item left to the record reader leaves out as it was.
  int64_t number = 0;
  std::string_view name, handling;
  bool on = false, important = false, replies = false;
  thread_local std::vector<std::pair<std::string_view, std::string_view>> targets;
  if ((values[id] && !readWholeNumber(values[id], end, number)) || (values[alias] && !readText(values[alias], end, name)) ||
      (values[enabled] && !readBool(values[enabled], on)) ||
      (values[pausedHandling] && !readText(values[pausedHandling], end, handling)) ||
      (values[importantOnly] && !readBool(values[importantOnly], important)) ||
      (values[replyFromAlias] && !readBool(values[replyFromAlias], replies))) {
    return false;
  }
  targets.clear();
  if (values[destinations] && !readDestinations(values[destinations], end, targets)) return false;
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
