/*
 * Implements a domain's alias endpoints: paged listing with an optional folded name search,
 * create, change and delete. Each route resolves the domain from the path first and checks alias
 * ids against that domain, so an alias is only reachable through its own domain. Writes read the
 * whole body through Body, which gathers every field error before finish() throws, and only then
 * touch the database. Listing streams rows as JSON text through writeAlias, while single answers
 * build objects with aliasJson and reread the row with loadAlias.
 */
#include "sandbox/body.h"
#include "sandbox/fold_match.h"
#include "sandbox/paging.h"
#include "sandbox/problem.h"
#include "sandbox/routes.h"
#include "sandbox/values.h"

namespace quorvel::sandbox {
namespace {

// This order fixes the indexes aliasJson and writeAlias read: 0 id, 1 name, 2 destinations, 3
// enabled, 4 paused_handling, 5 important_only, 6 reply_from_alias, 7 created_at.
constexpr const char* aliasColumns =
    "id, name, destinations, enabled, paused_handling, important_only, reply_from_alias, created_at";

// Destinations are stored as JSON text and are parsed back into a value here.
nlohmann::json aliasJson(const Query& row) {
  return {{"id", row.integer(0)},
          {"alias", row.text(1)},
          {"destinations", jsonColumn(row.text(2))},
          {"enabled", row.flag(3)},
          {"paused_handling", textOrNull(row.text(4))},
          {"important_only", row.flag(5)},
          {"reply_from_alias", row.flag(6)},
          {"created_at", row.text(7)}};
}

// The same alias written as JSON text, its keys in aliasJson's (sorted) order; destinations are stored as JSON
// text already.
void writeAlias(const Query& row, JsonText& json) {
  // These views point into the current row and last only until the next step(), so they are used
  // before the row advances.
  std::string_view destinations = row.view(2);
  std::string_view handling = row.view(4);
  json.beginObject().key("alias").string(row.view(1)).key("created_at").string(row.view(7)).key("destinations");
  // An empty stored text is written as null; any other text is spliced in unparsed, so the column
  // has to hold valid JSON.
  if (destinations.empty()) {
    json.null();
  } else {
    json.raw(destinations);
  }
  json.key("enabled").boolean(row.flag(3)).key("id").number(row.integer(0));
  json.key("important_only").boolean(row.flag(5)).key("paused_handling");
  // An empty paused_handling is written as null rather than as an empty string.
  if (handling.empty()) {
    json.null();
  } else {
    json.string(handling);
  }
  json.key("reply_from_alias").boolean(row.flag(6)).endObject();
}

// The id must exist; callers pass an id just inserted or already checked by requireAliasId.
nlohmann::json loadAlias(Service& service, int64_t id) {
  auto row = service.db.query(std::string("SELECT ") + aliasColumns + " FROM aliases WHERE id = ?");
  row.with(id).step();
  return aliasJson(row);
}

// An alias name: letters (any script), digits, ".", "_", "-", "+" and "*" (the catch-all alone, or a wildcard
// within a name), at most 64 bytes, no blank, no "@".
bool isAliasName(const std::string& name) {
  // Bytes at or above 0x80 pass unchecked so UTF-8 letters of any script are accepted, and the
  // limit counts bytes: 32 two-byte letters already fill all 64.
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name) {
    if (c >= 0x80) continue;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '+' || c == '*';
    if (!ok) return false;
  }
  // A dot may sit inside a name but not at either end; "in.fo" passes, while ".info" and "info."
  // fail.
  return name.front() != '.' && name.back() != '.';
}

// A non-numeric path id is queried as 0, but the missing id alone forces the 404. It gets the same
// message as an id that belongs to another domain, quoting the text as given.
int64_t requireAliasId(Service& service, const DomainRef& domain, const std::string& idText) {
  auto id = numericId(idText);
  auto row = service.db.query("SELECT count(*) FROM aliases WHERE id = ? AND domain_id = ?");
  row.with(id.value_or(0), domain.id).step();
  if (!id || row.integer(0) == 0) throw notFound(domain.name + " has no alias with the id " + idText + ".");
  return *id;
}

}  // namespace

Answer listAliases(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  PageRequest page = readPage(call, service.settings.pageSize);
  // When the query parameter is absent, ?3 is bound as NULL, which switches the name filter off;
  // ids above the cursor, in id order, give each page a fixed start.
  auto rows = service.db.query(std::string("SELECT ") + aliasColumns +
                               " FROM aliases WHERE domain_id = ?1 AND id > ?2 AND (?3 IS NULL OR "
                               "contains_folded(name, ?3)) ORDER BY id LIMIT ?4");
  rows.bind(1, domain.id);
  rows.bind(2, page.after ? page.after->first : int64_t{0});
  rows.bind(3, call.queryValue("query"));
  // One row past the page is asked for so the collector can tell whether another page follows.
  rows.bind(4, page.limit + 1);
  Answer answer;
  answer.json = collectPageText(rows, page.limit, [](Query& row, JsonText& json) {
    writeAlias(row, json);
    // Aliases page by id alone, so both halves of the row's cursor pair are the id.
    return std::pair{row.integer(0), row.integer(0)};
  });
  return answer;
}

Answer createAlias(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  Body body(call.body, {"alias", "destinations", "important_only"});
  std::string name = body.requiredText("alias");
  // requiredText has already refused an empty or absent name, so the pattern check runs only on a
  // given name and the field gets one error, not two.
  if (!name.empty() && !isAliasName(name)) {
    body.refuse("alias", "An alias is letters, digits, \".\", \"_\", \"-\", \"+\" or \"*\", up to 64 characters, not " +
                             name + ".");
  }
  nlohmann::json destinations = readDestinations(body, "destinations");
  // This check is skipped once any field has an error, so a destinations value that
  // readDestinations refused is not flagged a second time.
  if (!body.refused() && destinations.empty()) body.refuse("destinations", "Give at least one destination.");
  bool importantOnly = body.boolean("important_only").value_or(false);
  // A body with any refusal stops here as one 422, before the database is read or written.
  body.finish();

  // Uniqueness is checked on the folded name, so "Sales" clashes with an existing "sales"; the
  // message quotes the stored spelling.
  auto taken = service.db.query("SELECT name FROM aliases WHERE domain_id = ? AND folded_name = ?");
  if (taken.with(domain.id, foldCase(name)).step()) {
    throw conflict(taken.text(0) + "@" + domain.name + " already exists.");
  }
  // One row gives both the plan's cap and this domain's count: with a cap of 10 and 10 aliases, 10
  // >= 10 refuses the eleventh.
  auto limit = service.db.query(
      "SELECT aliases_limit, (SELECT count(*) FROM aliases WHERE domain_id = ?) FROM account WHERE id = 1");
  limit.with(domain.id).step();
  if (limit.integer(1) >= limit.integer(0)) {
    throw overPlan("Your plan allows " + std::to_string(limit.integer(0)) + " aliases per domain.");
  }
  // The name is stored twice, as given for display and folded for the duplicate lookup above.
  service.db
      .query(
          "INSERT INTO aliases(domain_id, name, folded_name, destinations, important_only, created_at) "
          "VALUES(?, ?, ?, ?, ?, ?)")
      .with(domain.id, name, foldCase(name), destinations.dump(), importantOnly, rfc3339(nowSeconds()))
      .run();
  return {201, nlohmann::json{{"alias", loadAlias(service, service.db.lastInsertId())}}};
}

Answer changeAlias(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  int64_t id = requireAliasId(service, domain, call.params[1]);
  Body body(call.body, {"destinations", "important_only", "reply_from_alias", "enabled", "paused_handling"});
  std::optional<nlohmann::json> destinations;
  // A present destinations key, even a null one, goes to readDestinations; an absent key leaves
  // the stored list untouched.
  if (body.value("destinations") != nullptr) {
    destinations = readDestinations(body, "destinations");
    if (!body.refused() && destinations->empty()) body.refuse("destinations", "Give at least one destination.");
  }
  std::optional<bool> importantOnly = body.boolean("important_only");
  std::optional<bool> replyFromAlias = body.boolean("reply_from_alias");
  std::optional<bool> enabled = body.boolean("enabled");
  std::optional<std::string> handling = body.text("paused_handling");
  // Only these three handlings are accepted; an absent or null paused_handling keeps the stored
  // one.
  if (handling && *handling != "bounce" && *handling != "defer" && *handling != "drop") {
    body.refuse("paused_handling", "paused_handling is bounce, defer or drop, not " + *handling + ".");
  }
  body.finish();
  // Each given field gets its own UPDATE, so fields left out of the body keep their stored values.
  if (destinations) {
    service.db.query("UPDATE aliases SET destinations = ? WHERE id = ?").with(destinations->dump(), id).run();
  }
  if (importantOnly) service.db.query("UPDATE aliases SET important_only = ? WHERE id = ?").with(*importantOnly, id).run();
  if (replyFromAlias) {
    service.db.query("UPDATE aliases SET reply_from_alias = ? WHERE id = ?").with(*replyFromAlias, id).run();
  }
  if (enabled) service.db.query("UPDATE aliases SET enabled = ? WHERE id = ?").with(*enabled, id).run();
  if (handling) service.db.query("UPDATE aliases SET paused_handling = ? WHERE id = ?").with(*handling, id).run();
  return {200, nlohmann::json{{"alias", loadAlias(service, id)}}};
}

Answer deleteAlias(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  int64_t id = requireAliasId(service, domain, call.params[1]);
  // The id was checked against this domain above, so deleting by id alone stays within the domain.
  service.db.query("DELETE FROM aliases WHERE id = ?").with(id).run();
  return {204, std::nullopt};
}

}  // namespace quorvel::sandbox
