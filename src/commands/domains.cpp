// Small domain operations: list filters, counts, state words and the on/off flag reader.
#include "commands/domains.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "commands/common.h"

namespace quorvel::commands {

httpapi::Query searchFilter(std::string_view find) {
  httpapi::Query query;
  // An empty find adds no key at all, so the list is not narrowed; a find of "mail" gives
  // {"query": "mail"}.
  if (!find.empty()) query["query"] = std::string(find);
  return query;
}

httpapi::Query domainFilters(std::string_view find, bool needsDNS) {
  httpapi::Query query = searchFilter(find);
  // Only the not-ready side is ever asked for; with needsDNS false the key is left out rather than
  // sent as "true".
  if (needsDNS) query["receiving_ready"] = "false";
  return query;
}

int64_t countFrom(const Result<std::string>& answer) {
  // A failed request and an undecodable answer both read as 0, so one bad count doesn't stop a
  // whole table.
  if (!answer) return 0;
  auto count = decode<httpapi::CountAnswer>(*answer);
  return count ? count->total : 0;
}

std::string readiness(bool ready) { return ready ? "active" : "not active"; }

std::string domainNote(const httpapi::Domain& domain) {
  std::vector<std::string> words;
  if (domain.Banned) words.emplace_back("blocked");
  if (domain.Frozen) words.emplace_back("frozen");
  if (!domain.RemovalAt.empty()) words.push_back("removal on " + formatTime(domain.RemovalAt, TimeForm::date));
  // With no words the join yields an empty string; a banned, frozen domain with no removal date
  // gives "blocked, frozen".
  return fmt::format("{}", fmt::join(words, ", "));
}

Result<bool> onOff(std::string_view flagName, std::string_view value) {
  // Matching is exact and case-sensitive, so "On" or "ON" fails with the message below.
  if (value == "on") return true;
  if (value == "off") return false;
  return fail(fmt::format("{} takes on or off, not {}.", flagName, quote(value)));
}

}  // namespace quorvel::commands
