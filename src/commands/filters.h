// Filter rules: the flags that describe a rule and the body they make, finding a rule by its position or its id,
// and the cells of the rule table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "cli/command.h"
#include "httpapi/records.h"
#include "httpapi/session.h"

namespace quorvel::commands {

// The rule flags of one command run, written by the parser.
struct RuleFlags {
  std::string field;
  std::string op;  // --operator
  std::string value;
  std::string expr;
  std::vector<std::string> forwardTo;
  bool drop = false;
  bool reject = false;
  int64_t at = 0;

  // Gives cmd the eight rule flags, bound to this record, and their four exclusive groups: forward-to, drop and
  // reject; expr with each of field, operator and value.
  void registerFlags(cli::Command& cmd);
  // Adds to body what the flags ask for: "config" with the non-empty texts, the first action that applies
  // (forward with its destinations, drop, reject), and "position" when --at was given, whatever its value.
  void fill(const cli::Command& cmd, nlohmann::json& body) const;
};

// The WHEN cell's words for each API operator. Constant: fixed before any command runs.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> operatorWords{{
    {"contains", "contains"},
    {"starts_with", "starts with"},
    {"ends_with", "ends with"},
    {"is", "is"},
    {"matches", "matches pattern"},
}};

// The rule named by reference among the domain's rules: by position when the reference is a whole number (ids
// are then not compared), otherwise by its id exactly. First match in the listing's order. Fails with the
// listing's error, a decoding error, "%s has no rule at position %d." or "%s has no rule with the id %s.".
[[nodiscard]] Result<httpapi::Rule> findRule(const httpapi::Session& session, std::string_view domain,
                                             std::string_view reference);

// The API path of a domain's rule list: domainPath of the domain and "/rules".
std::string rulesPath(std::string_view domain);

// The rule's API path: domainPath of the domain, "/rules/" and the id as one escaped path segment.
std::string rulePath(std::string_view domain, std::string_view id);

// The WHEN cell: an expression rule's expression, else field, operator words and value.
std::string ruleWhen(const httpapi::Rule& rule);

// The THEN cell: "forward to " and the destinations, or the action as the API gave it.
std::string ruleThen(const httpapi::Rule& rule);

// The STATE cell: "off (over plan)" when frozen, else "on" or "off".
std::string ruleState(const httpapi::Rule& rule);

}  // namespace quorvel::commands
