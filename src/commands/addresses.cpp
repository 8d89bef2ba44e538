// Alias operations shared by the addresses commands and the tool server.
#include "commands/addresses.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/case_fold.h"
#include "base/quote.h"
#include "commands/common.h"
#include "commands/domains.h"

namespace quorvel::commands {

std::string aliasesPath(std::string_view domain) { return httpapi::domainPath(domain) + "/aliases"; }

Result<std::string> aliasPath(const httpapi::Session& session, std::string_view address) {
  auto parts = splitAddress(address);
  if (!parts) return fail(parts.error());
  // The service keeps the aliases whose name contains the text, so the listing is normally one short page.
  auto listed = readEach<httpapi::Alias>(session, aliasesPath(parts->domain), searchFilter(parts->name));
  if (!listed) return fail(listed.error());
  auto match = std::find_if(listed->begin(), listed->end(),
                            [&](const httpapi::Alias& alias) { return equalFold(alias.Alias, parts->name); });
  if (match == listed->end()) return fail(fmt::format("{} isn't an alias on {}.", address, parts->domain));
  // The path ends in the matched alias's ID, not its name.
  return fmt::format("{}/{}", aliasesPath(parts->domain), match->ID);
}

std::vector<httpapi::Destination> parseDestinations(const std::vector<std::string>& words) {
  std::vector<httpapi::Destination> destinations;
  destinations.reserve(words.size());
  for (const auto& word : words) {
    bool webhook = word.starts_with("https://") || word.starts_with("http://");
    destinations.push_back({webhook ? "webhook" : "email", word});
  }
  return destinations;
}

ChangeSet aliasEditChanges(const AliasEdit& edit) {
  ChangeSet changes;
  // When destinations are given, the whole list is replaced by the new one.
  if (edit.destinations) changes["destinations"] = destinationsJSON(parseDestinations(*edit.destinations));
  if (edit.importantOnly) changes["important_only"] = *edit.importantOnly;
  if (edit.replyFromAlias) changes["reply_from_alias"] = *edit.replyFromAlias;
  return changes;
}

nlohmann::json destinationsJSON(const std::vector<httpapi::Destination>& destinations) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& d : destinations) list.push_back({{"type", d.Type}, {"address", d.Address}});
  return list;
}

std::string describeDestinations(const std::vector<httpapi::Destination>& destinations) {
  std::string text;
  appendDestinations(text, destinations);
  return text;
}

void appendDestinations(std::string& out, const std::vector<httpapi::Destination>& destinations) {
  // The separator depends only on what this call has appended, so existing text in out gets no ",
  // " before it. For out "x" and destinations a and b, the result is "xa, b".
  const std::size_t start = out.size();
  for (const auto& d : destinations) {
    if (out.size() != start) out += ", ";
    out += d.Address;
  }
}

std::string_view aliasOptions(const httpapi::Alias& alias) {
  if (alias.ImportantOnly && alias.ReplyFromAlias) return "important email only, replies from alias";
  if (alias.ImportantOnly) return "important email only";
  if (alias.ReplyFromAlias) return "replies from alias";
  return "";
}

std::string_view aliasState(const httpapi::Alias& alias) {
  if (alias.Enabled) return "forwarding";
  // Made once: a long table asks for them on every row.
  static const auto pausedStates = [] {
    std::array<std::string, pauseModes.size()> states;
    for (std::size_t i = 0; i < pauseModes.size(); ++i) states[i] = fmt::format("paused \u00b7 {}", pauseModes[i].row);
    return states;
  }();
  for (std::size_t i = 0; i < pauseModes.size(); ++i) {
    // The pause mode is matched by the API's handling value, not by the word the user typed.
    if (pauseModes[i].handling == alias.PausedHandling) return pausedStates[i];
  }
  return "paused";
}

Result<std::string> createAlias(const httpapi::Session& session, std::string_view address,
                                const std::vector<std::string>& destinationWords, bool importantOnly) {
  auto parts = splitAddress(address);
  if (!parts) return fail(parts.error());
  // Without importantOnly the key is left out entirely, so the service's own default applies.
  nlohmann::json body = {{"alias", parts->name}, {"destinations", destinationsJSON(parseDestinations(destinationWords))}};
  if (importantOnly) body["important_only"] = true;
  return session.Write("POST", aliasesPath(parts->domain), body);
}

Result<std::string> writeAliasChanges(const httpapi::Session& session, std::string_view address,
                                      const ChangeSet& changes) {
  auto path = aliasPath(session, address);
  if (!path) return fail(path.error());
  // The map becomes a JSON object containing only the keys in the change set.
  return session.Write("PUT", *path, nlohmann::json(changes));
}

const PauseMode* findPauseMode(std::string_view word) {
  for (const auto& mode : pauseModes) {
    if (mode.word == word) return &mode;
  }
  return nullptr;
}

Result<ChangeSet> pauseChanges(std::string_view word) {
  if (const PauseMode* mode = findPauseMode(word)) {
    // Pausing always sends both keys: enabled false, and the handling of the chosen mode.
    return ChangeSet{{"enabled", false}, {"paused_handling", mode->handling}};
  }
  return fail(fmt::format("The pause mode is return, hold or discard, not {}.", quote(word)));
}

}  // namespace quorvel::commands
