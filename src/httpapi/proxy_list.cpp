/*
 * Chooses the proxy for a request from Windows-style proxy and bypass lists. Both lists are split
 * into entries on semicolons, blanks and commas. The proxy list's first entry for the request's
 * scheme wins over its first unscoped entry. Bypass entries are matched against the host with a
 * case-insensitive wildcard matcher. Loopback hosts go direct unless the bypass list holds
 * "<-loopback>".
 */
#include "httpapi/proxy_list.h"

#include <vector>

#include "base/ascii.h"
#include "base/trim.h"

namespace quorvel::httpapi {
namespace {

// The lists separate their entries with semicolons; the settings dialog also accepts blanks and commas.
std::vector<std::string_view> entries(std::string_view list) {
  static constexpr std::string_view separators = "; \t\r\n,";
  std::vector<std::string_view> found;
  while (!list.empty()) {
    const auto start = list.find_first_not_of(separators);
    if (start == std::string_view::npos) break;
    list.remove_prefix(start);
    const auto end = std::min(list.find_first_of(separators), list.size());
    found.push_back(list.substr(0, end));
    list.remove_prefix(end);
  }
  return found;
}

// Whether text matches pattern, where "*" stands for any run of characters; letters in any case.
bool matchesPattern(std::string_view text, std::string_view pattern) {
  // This is greedy matching with one backtrack point: after a mismatch past a "*", the star takes
  // one more text character and matching resumes. For "*.a.com" against "x.a.com", the star first
  // takes nothing and "." mismatches "x"; the star then takes "x" and the rest matches.
  std::size_t t = 0, p = 0;
  std::size_t starAt = std::string_view::npos, resumeAt = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = t;
    } else if (p < pattern.size() && asciiLower(pattern[p]) == asciiLower(text[t])) {
      ++p;
      ++t;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      t = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the text is used up, the match holds only if nothing but trailing stars was left in the
  // pattern.
  return p == pattern.size();
}

bool isLoopback(std::string_view host) {
  return equalsIgnoringCase(host, "localhost") || host.starts_with("127.") || host == "[::1]";
}

}  // namespace

bool bypassesProxy(std::string_view bypass, std::string_view scheme, std::string_view host) {
  bool loopbackDirect = true;
  bool matched = false;
  for (std::string_view entry : entries(bypass)) {
    if (equalsIgnoringCase(entry, "<-loopback>")) {
      loopbackDirect = false;
    } else if (equalsIgnoringCase(entry, "<local>")) {
      // "<local>" matches a host with neither a dot nor a colon.
      matched = matched || (host.find_first_of(".:") == std::string_view::npos);
    } else {
      // An entry may name the scheme it holds for ("https://*.example.com").
      if (const auto end = entry.find("://"); end != std::string_view::npos) {
        if (!equalsIgnoringCase(entry.substr(0, end), scheme)) continue;
        entry.remove_prefix(end + 3);
      }
      matched = matched || matchesPattern(host, entry);
    }
  }
  return matched || (loopbackDirect && isLoopback(host));
}

std::string proxyFromLists(std::string_view proxies, std::string_view bypass, std::string_view scheme,
                           std::string_view host) {
  std::string_view forScheme, forAll;
  for (std::string_view entry : entries(proxies)) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
      // Only the first entry of each kind counts; later ones for the same scheme, or unscoped, are
      // ignored.
      if (forAll.empty()) forAll = entry;
    } else if (forScheme.empty() && equalsIgnoringCase(trim(entry.substr(0, equals)), scheme)) {
      forScheme = trim(entry.substr(equals + 1));
    }
  }
  const std::string_view proxy = !forScheme.empty() ? forScheme : forAll;
  if (proxy.empty() || bypassesProxy(bypass, scheme, host)) return "";
  return std::string(proxy);
}

}  // namespace quorvel::httpapi
