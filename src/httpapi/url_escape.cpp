/*
 * Percent-escapes text for URL paths and queries. Both escapers keep unreserved characters and
 * write any other byte as %XX through appendEscaped. The path escaper also keeps "$&+=:@", while
 * the query escaper writes a blank as "+". encodeQuery joins the escaped pairs.
 */
#include "httpapi/url_escape.h"

namespace quorvel::httpapi {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// Uppercase hex of the byte's two halves: 0xE9 gives hex[14] and hex[9], which is "%E9".
void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 0x0f];
}

}  // namespace

std::string escapePathSegment(std::string_view segment) {
  // Inside a segment these keep their meaning unescaped; "/", ";", "," and "?" would split or end it.
  static constexpr std::string_view keptAsIs = "$&+=:@";
  std::string out;
  out.reserve(segment.size());
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) || keptAsIs.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

// "a/b" becomes "/domains/a%2Fb", so a slash in the domain cannot add a path segment.
std::string domainPath(std::string_view domain) { return "/domains/" + escapePathSegment(domain); }

std::string escapeQueryPart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

// An empty query gives an empty string.
std::string encodeQuery(const Query& query) {
  std::string out;
  for (const auto& [key, value] : query) {  // a std::map: already in key order
    if (!out.empty()) out += '&';
    out += escapeQueryPart(key);
    out += '=';
    out += escapeQueryPart(value);
  }
  return out;
}

}  // namespace quorvel::httpapi
