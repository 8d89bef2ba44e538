/*
 * Handles a domain's rule endpoints: listing in position order, creating, changing and deleting. A
 * domain's rule positions stay 1..n without gaps: create shifts later rules up, change slides the
 * rules between the old and new place, and delete closes the gap. Create and change read the whole
 * body first. They merge the given config keys into an empty or stored config and check the merged
 * rule before any write. A rule is found by domain and public id, later addressed by seq, and read
 * back for the answer.
 */
#include <regex>

#include "sandbox/body.h"
#include "sandbox/paging.h"
#include "sandbox/problem.h"
#include "sandbox/routes.h"
#include "sandbox/values.h"

namespace quorvel::sandbox {
namespace {

// The column order is fixed by the indexes read in ruleJson, requireRule (seq at 0) and listRules
// (position at 3).
constexpr const char* ruleColumns = "seq, id, type, position, active, frozen, config, action, destinations";

nlohmann::json ruleJson(const Query& row) {
  return {{"id", row.text(1)},         {"type", row.text(2)},   {"position", row.integer(3)},
          {"active", row.flag(4)},     {"frozen", row.flag(5)}, {"config", jsonColumn(row.text(6))},
          {"action", row.text(7)},     {"destinations", jsonColumn(row.text(8))}};
}

// A found rule. seq addresses its row in later updates; json is its answer form and, in
// changeRule, the source of its current values.
struct StoredRule {
  int64_t seq = 0;
  nlohmann::json json;
};

// The lookup is scoped by domain, so the id of another domain's rule gives a 404 here.
StoredRule requireRule(Service& service, const DomainRef& domain, const std::string& id) {
  auto row = service.db.query(std::string("SELECT ") + ruleColumns + " FROM rules WHERE domain_id = ? AND id = ?");
  if (!row.with(domain.id, id).step()) throw notFound(domain.name + " has no rule with the id " + id + ".");
  return {row.integer(0), ruleJson(row)};
}

int64_t ruleCount(Service& service, const DomainRef& domain) {
  auto row = service.db.query("SELECT count(*) FROM rules WHERE domain_id = ?");
  row.with(domain.id).step();
  return row.integer(0);
}

// Reads config as an object of texts and merges it into into; refusals go to the body.
void readConfig(Body& body, nlohmann::json& into) {
  const nlohmann::json* config = body.value("config");
  // An absent or null config leaves into as it was, which in changeRule keeps the stored config.
  if (config == nullptr || config->is_null()) return;
  if (!config->is_object()) {
    body.refuse("config", "Give config as an object of texts.");
    return;
  }
  for (const auto& [key, value] : config->items()) {
    if (key != "field" && key != "operator" && key != "value" && key != "expression") {
      body.refuse("config." + key, "A rule's config holds field, operator and value, or expression, not " + key + ".");
    } else if (!value.is_string()) {
      body.refuse("config." + key, "Give config." + key + " as text.");
    } else {
      // Only the given keys are replaced: a change that gives only operator keeps the stored field
      // and value.
      into[key] = value;
    }
  }
}

// Whether the merged rule is whole: a condition with a known field and operator and a value, or an expression;
// forward with destinations, drop and reject without.
void checkRule(Body& body, const std::string& type, const nlohmann::json& config, const std::string& action,
               const nlohmann::json& destinations) {
  // A missing key reads as empty text, which the checks below then refuse.
  auto text = [&](const char* key) { return config.contains(key) ? config[key].get<std::string>() : std::string(); };
  if (type == "condition") {
    if (config.contains("expression")) body.refuse("config.expression", "A condition rule has no expression.");
    std::string field = text("field"), op = text("operator");
    if (field != "subject" && field != "body" && field != "from" && field != "to") {
      body.refuse("config.field", "The field is subject, body, from or to, not \"" + field + "\".");
    }
    if (op != "contains" && op != "starts_with" && op != "ends_with" && op != "is" && op != "matches") {
      body.refuse("config.operator",
                  "The operator is contains, starts_with, ends_with, is or matches, not \"" + op + "\".");
    }
    if (text("value").empty()) body.refuse("config.value", "Give the text to look for.");
    // Compiling the value with std::regex is the test, and a regex_error refuses it. An empty
    // value skips this, since it is already refused.
    if (op == "matches" && !text("value").empty()) {
      try {
        std::regex pattern(text("value"));
      } catch (const std::regex_error&) {
        body.refuse("config.value", "The value isn't a regular expression.");
      }
    }
  } else if (type == "expression") {
    // An expression rule refuses every condition key that the merged config holds.
    for (const char* key : {"field", "operator", "value"}) {
      if (config.contains(key)) body.refuse(std::string("config.") + key, "An expression rule has no " + std::string(key) + ".");
    }
    if (text("expression").empty()) body.refuse("config.expression", "Give the expression.");
  } else {
    body.refuse("type", "A rule's type is condition or expression, not \"" + type + "\".");
  }
  // Action and destinations are checked whatever the type, so one request can gather refusals of
  // both kinds.
  if (action == "forward") {
    if (destinations.empty()) body.refuse("destinations", "A forward rule needs at least one destination.");
  } else if (action == "drop" || action == "reject") {
    if (!destinations.empty()) body.refuse("destinations", "Only a forward rule has destinations.");
  } else {
    body.refuse("action", "The action is forward, drop or reject, not \"" + action + "\".");
  }
}

// An absent position stays absent. A position of 0 or below is refused and also returned as
// absent.
std::optional<int64_t> readPosition(Body& body) {
  std::optional<int64_t> position = body.integer("position");
  if (position && *position < 1) {
    body.refuse("position", "Positions start at 1.");
    return std::nullopt;
  }
  return position;
}

}  // namespace

// The cursor compares (position, seq) as a pair. (0, 0) lies before every rule, since positions
// start at 1. page.limit + 1 rows are read and handed to collectPage with the limit.
Answer listRules(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  PageRequest page = readPage(call, service.settings.pageSize);
  auto rows = service.db.query(std::string("SELECT ") + ruleColumns +
                               " FROM rules WHERE domain_id = ?1 AND (position, seq) > (?2, ?3)"
                               " ORDER BY position, seq LIMIT ?4");
  rows.bind(1, domain.id);
  rows.bind(2, page.after ? page.after->first : int64_t{0});
  rows.bind(3, page.after ? page.after->second : int64_t{0});
  rows.bind(4, page.limit + 1);
  return {200, collectPage(rows, page.limit, [](Query& row) -> PageItem {
            return {ruleJson(row), row.integer(3), row.integer(0)};
          })};
}

Answer createRule(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  Body body(call.body, {"type", "config", "action", "destinations", "position", "active"});
  std::string type = body.requiredText("type");
  nlohmann::json config = nlohmann::json::object();
  readConfig(body, config);
  std::string action = body.requiredText("action");
  nlohmann::json destinations = readDestinations(body, "destinations");
  std::optional<int64_t> position = readPosition(body);
  bool active = body.boolean("active").value_or(true);
  // checkRule runs only when every field was read cleanly, so a wrongly typed field is not also
  // reported as a broken rule. The database is touched only after body.finish.
  if (!body.refused()) checkRule(body, type, config, action, destinations);
  body.finish();

  int64_t count = ruleCount(service, domain);
  auto limit = service.db.query("SELECT rules_limit FROM account WHERE id = 1");
  limit.step();
  // The count is taken before inserting: with rules_limit 10 and 10 rules, the new rule is refused
  // with 403.
  if (count >= limit.integer(0)) {
    throw overPlan("Your plan allows " + std::to_string(limit.integer(0)) + " rules per domain.");
  }
  // Positions past the end append. With 3 rules, position 10 or none gives 4. Position 2 gives 2,
  // and the UPDATE moves the rules at 2 and 3 to 3 and 4.
  int64_t at = std::min(position.value_or(count + 1), count + 1);
  service.db.query("UPDATE rules SET position = position + 1 WHERE domain_id = ? AND position >= ?")
      .with(domain.id, at)
      .run();
  std::string id = newId("rul_", 16);
  service.db
      .query(
          "INSERT INTO rules(id, domain_id, type, position, active, config, action, destinations) "
          "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
      .with(id, domain.id, type, at, active, config.dump(), action, destinations.dump())
      .run();
  return {201, nlohmann::json{{"rule", requireRule(service, domain, id).json}}};
}

// type is not among the accepted keys, so a rule keeps its type. checkRule runs on the stored type
// with the merged values.
Answer changeRule(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  StoredRule rule = requireRule(service, domain, call.params[1]);
  Body body(call.body, {"config", "action", "destinations", "position", "active"});
  nlohmann::json config = rule.json["config"];
  readConfig(body, config);
  std::string action = body.text("action").value_or(rule.json["action"].get<std::string>());
  nlohmann::json destinations = rule.json["destinations"];
  // Turning a forward rule into drop or reject without giving destinations clears the stored ones.
  // Otherwise checkRule would refuse them as belonging only to a forward rule.
  if (body.value("destinations") != nullptr) {
    destinations = readDestinations(body, "destinations");
  } else if (action != "forward") {
    destinations = nlohmann::json::array();
  }
  std::optional<int64_t> position = readPosition(body);
  std::optional<bool> active = body.boolean("active");
  if (!body.refused()) checkRule(body, rule.json["type"].get<std::string>(), config, action, destinations);
  body.finish();

  if (position) {
    int64_t from = rule.json["position"].get<int64_t>();
    // A target past the end clamps to the last place, the rule itself counted.
    int64_t to = std::min(*position, ruleCount(service, domain));
    // Moving down, e.g. from 2 to 4, lifts the rules at 3 and 4 to 2 and 3. Moving up, e.g. from 4
    // to 1, pushes 1 to 3 down to 2 to 4. Neither range includes the rule itself, which is written
    // last by seq.
    if (to > from) {
      service.db
          .query("UPDATE rules SET position = position - 1 WHERE domain_id = ? AND position > ? AND position <= ?")
          .with(domain.id, from, to)
          .run();
    } else if (to < from) {
      service.db
          .query("UPDATE rules SET position = position + 1 WHERE domain_id = ? AND position >= ? AND position < ?")
          .with(domain.id, to, from)
          .run();
    }
    service.db.query("UPDATE rules SET position = ? WHERE seq = ?").with(to, rule.seq).run();
  }
  // config, action and destinations are always written back; unchanged ones keep their stored
  // values.
  service.db.query("UPDATE rules SET config = ?, action = ?, destinations = ? WHERE seq = ?")
      .with(config.dump(), action, destinations.dump(), rule.seq)
      .run();
  // active changes only when the body gives it.
  if (active) service.db.query("UPDATE rules SET active = ? WHERE seq = ?").with(*active, rule.seq).run();
  // The rule is read again, so the answer shows its new position and values.
  return {200, nlohmann::json{{"rule", requireRule(service, domain, call.params[1]).json}}};
}

Answer deleteRule(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  StoredRule rule = requireRule(service, domain, call.params[1]);
  service.db.query("DELETE FROM rules WHERE seq = ?").with(rule.seq).run();
  // Closing the gap keeps positions at 1..n: with rules at 1 to 4, deleting 2 moves 3 and 4 to 2
  // and 3.
  service.db.query("UPDATE rules SET position = position - 1 WHERE domain_id = ? AND position > ?")
      .with(domain.id, rule.json["position"].get<int64_t>())
      .run();
  return {204, std::nullopt};
}

}  // namespace quorvel::sandbox
