/*
 * Turns a request's method and raw path into a handler with its path parameters, and a raw query
 * into decoded pairs. findRoute strips /v1/, splits on "/" before any decoding, and decodes and
 * checks each segment on its own. It then walks the route table in order: the first route whose
 * pattern fits and whose method matches wins. Fitting routes with other methods are gathered for a
 * 405. Path and query share percentDecoded, which differs between them only in how "+" is read and
 * in the problem code it throws.
 */
#include "sandbox/router.h"

#include <array>

#include "sandbox/problem.h"
#include "sandbox/routes.h"

namespace quorvel::sandbox {
namespace {

struct Route {
  std::string_view method;
  std::string_view pattern;  // segments below /v1; "*" is a variable segment
  Handler handler;
};

// Literal segments come before variable ones where both could match ("scheduled-sends" is never a domain name).
constexpr std::array routes = {
    Route{"GET", "account", getAccount},
    Route{"POST", "account/sign-in-links", createSignInLink},
    Route{"GET", "domains/scheduled-sends", listScheduled},
    Route{"DELETE", "domains/scheduled-sends/*", cancelScheduled},
    Route{"GET", "domains", listDomains},
    Route{"POST", "domains", connectDomain},
    Route{"GET", "domains/*", getDomain},
    Route{"PUT", "domains/*", changeDomain},
    Route{"DELETE", "domains/*", disconnectDomain},
    Route{"GET", "domains/*/aliases/count", countAliases},
    Route{"GET", "domains/*/rules/count", countRules},
    Route{"POST", "domains/*/dns-check", checkDns},
    Route{"GET", "domains/*/aliases", listAliases},
    Route{"POST", "domains/*/aliases", createAlias},
    Route{"PUT", "domains/*/aliases/*", changeAlias},
    Route{"DELETE", "domains/*/aliases/*", deleteAlias},
    Route{"GET", "domains/*/rules", listRules},
    Route{"POST", "domains/*/rules", createRule},
    Route{"PUT", "domains/*/rules/*", changeRule},
    Route{"DELETE", "domains/*/rules/*", deleteRule},
    Route{"GET", "domains/*/credentials", listCredentials},
    Route{"POST", "domains/*/credentials", createCredential},
    Route{"PATCH", "domains/*/credentials/*", changeCredential},
    Route{"DELETE", "domains/*/credentials/*", deleteCredential},
    Route{"GET", "domains/*/logs", listLogs},
    Route{"GET", "domains/*/logs/*", getLog},
    Route{"POST", "domains/*/send", sendEmail},
    Route{"GET", "domains/*/templates", listTemplates},
};

// Gives the value 0 to 15 of a hex digit in either case, or -1 for any other character, which
// percentDecoded treats as malformed.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ApiProblem badPath(std::string detail) { return {400, "invalid_path", std::move(detail), {}}; }

// raw with its %XX escapes decoded (and "+" as a blank, in a query); throws where an escape is malformed.
std::string percentDecoded(std::string_view raw, bool plusIsBlank, const char* where) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += plusIsBlank && raw[i] == '+' ? ' ' : raw[i];
      continue;
    }
    // Both digits must exist: i + 2 < size means index i + 2 lies inside raw, so a trailing "%" or
    // "%4" gives -1 and throws.
    int high = i + 2 < raw.size() ? hexValue(raw[i + 1]) : -1;
    int low = i + 2 < raw.size() ? hexValue(raw[i + 2]) : -1;
    if (high < 0 || low < 0) {
      throw ApiProblem{400, where == std::string_view("path") ? "invalid_path" : "invalid_query",
                       std::string("The ") + where + " holds a malformed percent escape.", {}};
    }
    // Two hex digits make one byte, e.g. "%41" gives 4 * 16 + 1 = 65; i then skips both digits.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string decodeSegment(std::string_view raw) {
  std::string out = percentDecoded(raw, false, "path");
  // Checked on the decoded text, so "%2E%2E" is refused like "..", and "%2F" like a real slash.
  if (out == "." || out == "..") throw badPath("The path holds a dot segment.");
  for (unsigned char c : out) {
    if (c == '/' || c == '\\') throw badPath("The path holds an escaped slash.");
    if (c < 0x20 || c == 0x7f) throw badPath("The path holds a control character.");
  }
  return out;
}

// Every separator ends a piece, so empty pieces are kept: "a//b" gives a, "", b, and an empty text
// gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator = '/') {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Whether the pattern's segments, read in place, match the path's: as many, each "*" or equal. The path's
// segments in the places of "*" are added to params, when given.
bool fits(std::string_view pattern, const std::vector<std::string>& segments, std::vector<std::string>* params) {
  // Consumes one pattern segment per path segment. Running out of pattern first, or having pattern
  // left at the end, means the segment counts differ.
  for (const std::string& segment : segments) {
    if (pattern.empty()) return false;
    size_t slash = pattern.find('/');
    std::string_view part = pattern.substr(0, slash);
    if (part == "*") {
      if (params != nullptr) params->push_back(segment);
    } else if (part != segment) {
      return false;
    }
    pattern = slash == std::string_view::npos ? std::string_view() : pattern.substr(slash + 1);
  }
  return pattern.empty();
}

}  // namespace

Match findRoute(std::string_view method, std::string_view rawPath) {
  constexpr std::string_view prefix = "/v1/";
  if (!rawPath.starts_with(prefix)) throw notFound("The API's paths begin with /v1/.");
  std::vector<std::string_view> raw = split(rawPath.substr(prefix.size()));
  std::vector<std::string> segments;
  for (std::string_view part : raw) {
    // An empty segment, as in "/v1/domains/" or "/v1//x", can match no pattern, so it is a 404
    // rather than a 400.
    if (part.empty()) throw notFound("No endpoint has the path " + std::string(rawPath) + ".");
    segments.push_back(decodeSegment(part));
  }
  std::string allowed;
  for (const Route& route : routes) {
    // The first pass only tests the fit. Parameters are gathered in a second pass, only for the
    // route that is taken.
    if (!fits(route.pattern, segments, nullptr)) continue;
    if (route.method == method) {
      Match match{route.handler, {}};
      (void)fits(route.pattern, segments, &match.params);
      return match;
    }
    // Methods of fitting routes are listed once each, in table order. E.g. PATCH on
    // /v1/domains/x.com fits GET, PUT and DELETE, giving "This path takes GET, PUT, DELETE, not
    // PATCH."
    if (allowed.find(route.method) == std::string::npos) allowed += (allowed.empty() ? "" : ", ") + std::string(route.method);
  }
  if (!allowed.empty()) {
    throw ApiProblem{405, "method_not_allowed",
                     "This path takes " + allowed + ", not " + std::string(method) + ".", {}};
  }
  throw notFound("No endpoint has the path " + std::string(rawPath) + ".");
}

std::multimap<std::string, std::string> parseQuery(std::string_view query) {
  std::multimap<std::string, std::string> pairs;
  for (std::string_view pair : split(query, '&')) {
    // Empty pieces from "&&" or a leading or trailing "&" are skipped; a piece without "=" gets an
    // empty value.
    if (pair.empty()) continue;
    size_t equals = pair.find('=');
    std::string_view value = equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
    // Key and value are decoded separately after splitting, so an encoded "=" or "&" stays inside
    // its text. The multimap keeps repeated keys.
    pairs.emplace(percentDecoded(pair.substr(0, equals), true, "query"), percentDecoded(value, true, "query"));
  }
  return pairs;
}

}  // namespace quorvel::sandbox
