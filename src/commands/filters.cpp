// The rule flags, the lookup of a rule by position or id, and the rule table's cells.
#include "commands/filters.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/whole_number.h"
#include "commands/addresses.h"
#include "commands/common.h"

namespace quorvel::commands {

void RuleFlags::registerFlags(cli::Command& cmd) {
  cmd.text("field", 0, "", "the part of the email to look at: subject, body, from or to", &field);
  std::vector<std::string> operators;
  // The --operator choices come from operatorWords, so an entry added there becomes a valid value
  // and gets its WHEN words in one place.
  for (const auto& [word, shown] : operatorWords) operators.emplace_back(word);
  cmd.text("operator", 0, "", "contains, starts_with, ends_with, is, or matches for a regular expression", &op)
      .oneOf(std::move(operators));
  cmd.text("value", 0, "", "the text to look for", &value);
  cmd.text("expr", 0, "", "match with an expression over subject, body, from, to, cc, reply_to and list_id", &expr);
  cmd.textList("forward-to", 0, "forward a copy to this destination; repeat for multiple", &forwardTo);
  cmd.boolean("drop", 0, "discard the email; the sender sees it as delivered", &drop);
  cmd.boolean("reject", 0, "refuse the email; the sender gets a bounce", &reject);
  // The default 0 is never sent on its own: fill sends "position" only when --at was given, going
  // by changed("at") and not by the value.
  cmd.wholeNumber("at", 0, 0, "the position the rule runs at; 1 runs first", &at);
  // At most one action per run; the three groups below keep an expression apart from each of
  // field, operator and value.
  cmd.markExclusive({"forward-to", "drop", "reject"});
  cmd.markExclusive({"expr", "field"});
  cmd.markExclusive({"expr", "operator"});
  cmd.markExclusive({"expr", "value"});
}

void RuleFlags::fill(const cli::Command& cmd, nlohmann::json& body) const {
  nlohmann::json config = nlohmann::json::object();
  // Keys are taken in this fixed order and only non-empty texts go in, e.g. --field subject
  // --value invoice gives config {"field":"subject","value":"invoice"}.
  for (const auto& [key, text] : {std::pair<const char*, const std::string&>{"expression", expr},
                                  {"field", field}, {"operator", op}, {"value", value}}) {
    if (!text.empty()) config[key] = text;
  }
  // When every text is empty no config key is sent at all, so an edit with only an action flag
  // carries no config.
  if (!config.empty()) body["config"] = std::move(config);
  // forward-to is tested first, then drop, then reject; the exclusive group lets only one of them
  // be given.
  if (!forwardTo.empty()) {
    body["action"] = "forward";
    body["destinations"] = destinationsJSON(parseDestinations(forwardTo));
  } else if (drop) {
    body["action"] = "drop";
  } else if (reject) {
    body["action"] = "reject";
  }
  if (cmd.changed("at")) body["position"] = at;
}

Result<httpapi::Rule> findRule(const httpapi::Session& session, std::string_view domain, std::string_view reference) {
  auto rules = readEach<httpapi::Rule>(session, rulesPath(domain));
  if (!rules) return fail(rules.error());
  // A reference that reads as a decimal whole number ("+2" and "02" too) is a position, anything else an id.
  if (auto position = parseDecimal(reference)) {
    auto rule = std::find_if(rules->begin(), rules->end(), [&](const auto& r) { return r.Position == *position; });
    if (rule == rules->end()) return fail(fmt::format("{} has no rule at position {}.", domain, *position));
    return std::move(*rule);
  }
  // The whole reference is compared with each id exactly, case included.
  auto rule = std::find_if(rules->begin(), rules->end(), [&](const auto& r) { return r.ID == reference; });
  if (rule == rules->end()) return fail(fmt::format("{} has no rule with the id {}.", domain, reference));
  return std::move(*rule);
}

std::string rulesPath(std::string_view domain) { return httpapi::domainPath(domain) + "/rules"; }

std::string rulePath(std::string_view domain, std::string_view id) {
  // The id is escaped as one segment, so a slash inside an id can't add a path level.
  return httpapi::domainPath(domain) + "/rules/" + httpapi::escapePathSegment(id);
}

std::string ruleWhen(const httpapi::Rule& rule) {
  // A missing key reads as empty text rather than failing, so a rule with partial config still
  // gets a cell.
  auto config = [&](const std::string& key) {
    auto it = rule.Config.find(key);
    return it == rule.Config.end() ? std::string() : it->second;
  };
  if (rule.Type == "expression") return config("expression");
  std::string_view words;
  // There is no break, but the operators are distinct so at most one entry matches; an unknown
  // operator leaves words empty, giving e.g. "subject  invoice".
  for (const auto& [op, text] : operatorWords) {
    if (op == config("operator")) words = text;
  }
  // Example: field subject, operator starts_with and value inv give "subject starts with inv".
  return fmt::format("{} {} {}", config("field"), words, config("value"));
}

std::string ruleThen(const httpapi::Rule& rule) {
  if (rule.Action == "forward") return "forward to " + describeDestinations(rule.Destinations);
  return rule.Action;
}

std::string ruleState(const httpapi::Rule& rule) {
  // Frozen is tested before Active, so a frozen rule shows as off even when it is active.
  if (rule.Frozen) return "off (over plan)";
  return rule.Active ? "on" : "off";
}

}  // namespace quorvel::commands
