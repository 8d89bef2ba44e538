// Small value rules of the service: times as RFC 3339 text, random ids, and what counts as a domain name or an
// email address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::sandbox {

// Seconds since the epoch, now.
int64_t nowSeconds();
// The moment as RFC 3339 in UTC with whole seconds, such as 2026-12-16T18:07:12Z.
std::string rfc3339(int64_t seconds);
// An RFC 3339 time (date, "T" or "t", time with an optional fraction, "Z" or an offset) as seconds since the epoch;
// absent when the text is not one.
std::optional<int64_t> parseRfc3339(std::string_view text);

// A numeric id from a path: 1 to 17 ASCII digits and nothing else (no sign, no blanks); otherwise nothing.
std::optional<int64_t> numericId(std::string_view text);

// prefix followed by length characters drawn from the system's random source (digits and lower-case letters
// without i, l, o, u).
std::string newId(std::string_view prefix, int length);

// A domain name in ASCII (internationalized names in their xn-- form): two or more labels of letters, digits and
// inner hyphens, each 1 to 63 characters, 253 in all.
bool isDomainName(std::string_view name);
// One address: a local part of printable ASCII without blanks, "@", and a domain name.
bool isEmailAddress(std::string_view address);
// The domain part of an address (after its last "@"), lower-cased; empty when there is none.
std::string domainOf(std::string_view address);

}  // namespace quorvel::sandbox
