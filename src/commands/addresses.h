// Aliases named by their full address (name "@" domain): finding one, creating one, and changing or pausing it.
// These operations are shared by the addresses commands and the tool server: they take a session and plain
// values, print nothing and read no flags.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "httpapi/records.h"
#include "httpapi/session.h"

namespace quorvel::commands {

// What the user asked to change of an alias: only the keys to change, sent whole as one request body.
using ChangeSet = std::map<std::string, nlohmann::json>;

// One way of pausing an alias.
struct PauseMode {
  std::string_view word;      // what the user types for --mode
  std::string_view handling;  // the API's paused_handling
  std::string_view row;       // the alias table's STATE words
  std::string_view outcome;   // the sentence that ends the OK line of a pause
};

// The pause modes, looked up by their word exactly (case-sensitive). Constant: fixed before any command runs.
inline constexpr std::array<PauseMode, 3> pauseModes{{
    {"return", "bounce", "returning email", "We return email sent to it."},
    {"hold", "defer", "holding email", "Senders' mail servers keep their email and try again later."},
    {"discard", "drop", "discarding email", "We discard email sent to it."},
}};

// The pause mode whose word is word exactly, or null.
const PauseMode* findPauseMode(std::string_view word);

// The API path of a domain's alias list: domainPath of the domain and "/aliases".
std::string aliasesPath(std::string_view domain);

// The API path of the alias named by its full address, found in the domain's listing filtered by the name: the
// first alias, in the answer's order, whose whole name equals the name under Unicode simple case folding (a "*"
// is a plain character here). Fails with splitAddress's error, the listing's, a decoding error, or
// "%s isn't an alias on %s." (the address and the domain as given).
[[nodiscard]] Result<std::string> aliasPath(const httpapi::Session& session, std::string_view address);

// One destination per word, in order: a webhook when the word begins with "https://" or "http://" (exactly, in
// lower case), an email address otherwise. Nothing is checked; no words give an empty list.
std::vector<httpapi::Destination> parseDestinations(const std::vector<std::string>& words);

// The destinations as a JSON array of {"type", "address"} objects, as request bodies carry them.
nlohmann::json destinationsJSON(const std::vector<httpapi::Destination>& destinations);

// The destinations' addresses joined by ", "; empty for none.
std::string describeDestinations(const std::vector<httpapi::Destination>& destinations);
// Appends describeDestinations(destinations) to out.
void appendDestinations(std::string& out, const std::vector<httpapi::Destination>& destinations);

// "important email only" and "replies from alias", those switched on, joined by ", "; empty for neither.
std::string_view aliasOptions(const httpapi::Alias& alias);

// "forwarding", or "paused · " and the row of its pause mode, or "paused" when its handling is not a known one.
std::string_view aliasState(const httpapi::Alias& alias);

// Creates the alias: POST of its name, the destinations and, only when importantOnly, "important_only": true.
// No lookup first; the service judges the name. Gives the API's answer.
[[nodiscard]] Result<std::string> createAlias(const httpapi::Session& session, std::string_view address,
                                              const std::vector<std::string>& destinationWords, bool importantOnly);

// An edit of an alias: each field given or not.
struct AliasEdit {
  std::optional<std::vector<std::string>> destinations;  // words, as parseDestinations reads them
  std::optional<bool> importantOnly;
  std::optional<bool> replyFromAlias;
};

// The change set of an edit: only the fields given; empty when none is.
ChangeSet aliasEditChanges(const AliasEdit& edit);

// Finds the alias with aliasPath, then sends the change set as a PUT to it. Gives the API's answer.
[[nodiscard]] Result<std::string> writeAliasChanges(const httpapi::Session& session, std::string_view address,
                                                    const ChangeSet& changes);

// The change set that pauses an alias in the mode named by word ("enabled": false and its "paused_handling"), or
// "The pause mode is return, hold or discard, not %q.".
[[nodiscard]] Result<ChangeSet> pauseChanges(std::string_view word);

}  // namespace quorvel::commands
