/*
 * Route handlers for an account's mail domains, backed by the sandbox's SQL store. Listing pages
 * through domains by id and can filter by a case-folded name search and by receiving readiness.
 * Connecting validates the body, lowercases the name, refuses duplicates and names beyond the
 * plan's limit, inserts the domain and can add a catch-all alias to the account's email. Get,
 * change, disconnect and the two counts first find the domain named by the first path parameter
 * through requireDomain. The DNS check changes nothing in DNS: a per-domain counter in the table
 * decides when the records count as found.
 */
#include "base/ascii.h"
#include "sandbox/body.h"
#include "sandbox/fold_match.h"
#include "sandbox/paging.h"
#include "sandbox/problem.h"
#include "sandbox/routes.h"
#include "sandbox/store.h"
#include "sandbox/values.h"

namespace quorvel::sandbox {
namespace {

// The column order here is what domainJson and writeDomain read by index: 0 is id, 1 name, 2 to 5
// the four flags, 6 notices_to, 7 allow_backup_mx, 8 branded_dns, 9 removal_at, 10 created_at;
// reordering it breaks both.
constexpr const char* domainColumns =
    "id, name, receiving_ready, sending_ready, banned, frozen, notices_to, allow_backup_mx, branded_dns, removal_at, "
    "created_at";

// Builds one domain object from a row selected with domainColumns; the id in column 0 is left out
// of the answer.
nlohmann::json domainJson(const Query& row) {
  return {{"domain", row.text(1)},          {"receiving_ready", row.flag(2)}, {"sending_ready", row.flag(3)},
          {"banned", row.flag(4)},          {"frozen", row.flag(5)},          {"notices_to", row.text(6)},
          {"allow_backup_mx", row.flag(7)}, {"branded_dns", row.text(8)},     {"removal_at", textOrNull(row.text(9))},
          {"created_at", row.text(10)}};
}

// domainJson's bytes, written straight out: the domains' list is read page by page before every overview.
void writeDomain(const Query& row, JsonText& json) {
  // Read once, because its emptiness decides below between null and a string.
  std::string_view removal = row.view(9);
  // Keys go out in alphabetical order, which is the order nlohmann::json's default object, a
  // sorted map, gives domainJson's keys when dumped.
  json.beginObject().key("allow_backup_mx").boolean(row.flag(7)).key("banned").boolean(row.flag(4));
  json.key("branded_dns").string(row.view(8)).key("created_at").string(row.view(10));
  json.key("domain").string(row.view(1)).key("frozen").boolean(row.flag(5));
  json.key("notices_to").string(row.view(6)).key("receiving_ready").boolean(row.flag(2)).key("removal_at");
  // A domain with no removal set writes "removal_at":null rather than an empty string.
  if (removal.empty()) {
    json.null();
  } else {
    json.string(removal);
  }
  json.key("sending_ready").boolean(row.flag(3)).endObject();
}

nlohmann::json loadDomain(Service& service, int64_t id) {
  // Callers pass an id that requireDomain just found or that was just inserted, so the one row is
  // expected to be there.
  auto row = service.db.query(std::string("SELECT ") + domainColumns + " FROM domains WHERE id = ?");
  row.with(id).step();
  return domainJson(row);
}

// Binds domain as the only parameter and gives the first column of the first row; it also serves
// to read a domain's dns_checks counter.
int64_t countOf(Service& service, const char* sql, int64_t domain) {
  auto row = service.db.query(sql);
  row.with(domain).step();
  return row.integer(0);
}

// {"total": n}, asked for twice per domain by every overview.
Answer countAnswer(int64_t total) {
  Answer answer;
  // Written with JsonText instead of nlohmann::json, like the page of domains.
  answer.json = JsonText().beginObject().key("total").number(total).endObject().take();
  return answer;
}

// The records the service's DNS rules ask for. The sandbox looks nothing up: a domain under .invalid never
// resolves, any other domain is found missing at its first check and in place from its second check on.
nlohmann::json dnsRecord(const std::string& selector, const std::string& type, const std::string& host,
                         const std::string& value, bool passing) {
  // required holds the single expected value; current repeats it only while passing and is
  // otherwise empty, so a failing record shows what is missing.
  nlohmann::json required = nlohmann::json::array({value});
  return {{"selector", selector}, {"type", type},       {"host", host},   {"required", required},
          {"current", passing ? required : nlohmann::json::array()}, {"passing", passing}, {"problem", ""}};
}

}  // namespace

Answer listDomains(Service& service, const Call& call) {
  PageRequest page = readPage(call, service.settings.pageSize);
  std::optional<std::string> query = call.queryValue("query");
  std::optional<std::string> ready = call.queryValue("receiving_ready");
  // Only the exact words true and false are taken; "1" or "TRUE" gets a field error before any
  // query runs.
  if (ready && *ready != "true" && *ready != "false") {
    throw invalidFields({{"receiving_ready", "Give receiving_ready as true or false."}});
  }
  // Pages by id: only rows after the last id seen, in id order, and one row more than the page's
  // limit is asked for.
  auto rows = service.db.query(
      std::string("SELECT ") + domainColumns +
      " FROM domains WHERE id > ?1 AND (?2 IS NULL OR contains_folded(name, ?2)) AND (?3 IS NULL OR receiving_ready = ?3)"
      " ORDER BY id LIMIT ?4");
  // The first page, with no cursor, starts after id 0.
  rows.bind(1, page.after ? page.after->first : int64_t{0});
  rows.bind(2, query);
  // Without the parameter, ?3 is bound empty so that "?3 IS NULL" holds and every readiness
  // passes.
  if (ready) rows.bind(3, *ready == "true"); else rows.bind(3, std::optional<std::string>());
  rows.bind(4, page.limit + 1);
  Answer answer;
  answer.json = collectPageText(rows, page.limit, [](Query& row, JsonText& json) {
    writeDomain(row, json);
    // The row's id serves as both parts of the page cursor.
    return std::pair{row.integer(0), row.integer(0)};
  });
  return answer;
}

Answer connectDomain(Service& service, const Call& call) {
  Body body(call.body, {"domain", "notices_to", "branded_dns", "catch_all"});
  std::string name = body.requiredText("domain");
  // An empty name is not tested as a domain name here.
  if (!name.empty() && !isDomainName(name)) {
    body.refuse("domain", name + " isn't a domain name. Write an internationalized name in its xn-- form.");
  }
  std::string noticesTo = body.text("notices_to").value_or("");
  if (!noticesTo.empty() && !isEmailAddress(noticesTo)) body.refuse("notices_to", noticesTo + " isn't an email address.");
  std::string branded = body.text("branded_dns").value_or("");
  if (!branded.empty() && !isDomainName(branded)) body.refuse("branded_dns", branded + " isn't a domain name.");
  // A catch-all alias is made unless the body says false.
  bool catchAll = body.boolean("catch_all").value_or(true);
  body.finish();

  // Lowered after validation and before the duplicate check, so Example.com and example.com count
  // as the same domain.
  name = asciiLowered(name);
  auto existing = service.db.query("SELECT count(*) FROM domains WHERE name = ?");
  existing.with(name).step();
  if (existing.integer(0) > 0) throw conflict(name + " is already on this account.");
  // One query gives the plan's limit, the current number of domains and the account's email.
  auto limits = service.db.query("SELECT domains_limit, (SELECT count(*) FROM domains), email FROM account");
  limits.step();
  // The count is taken before the insert: with a limit of 3 and 3 domains already, 3 >= 3 refuses
  // the fourth.
  if (limits.integer(1) >= limits.integer(0)) {
    throw overPlan("Your plan allows " + std::to_string(limits.integer(0)) + " domains.");
  }
  std::string owner = limits.text(2);
  service.db
      .query("INSERT INTO domains(name, notices_to, branded_dns, created_at) VALUES(?, ?, ?, ?)")
      .with(name, noticesTo, branded, rfc3339(nowSeconds()))
      .run();
  // Read right after the domain's insert, before the alias insert makes another row.
  int64_t id = service.db.lastInsertId();
  // The catch-all is stored as name '*' with one email destination, the account's address, as a
  // JSON array.
  if (catchAll) {
    service.db
        .query(
            "INSERT INTO aliases(domain_id, name, folded_name, destinations, created_at) VALUES(?, '*', '*', ?, ?)")
        .with(id, nlohmann::json::array({{{"type", "email"}, {"address", owner}}}).dump(), rfc3339(nowSeconds()))
        .run();
  }
  // Answers 201 with the row read back, so the table's values for the columns not inserted show.
  return {201, nlohmann::json{{"domain", loadDomain(service, id)}}};
}

Answer getDomain(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  return {200, nlohmann::json{{"domain", loadDomain(service, domain.id)}}};
}

// Each field present in the body is updated by itself and absent fields stay as they are; an empty
// notices_to or branded_dns is stored as empty.
Answer changeDomain(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  Body body(call.body, {"notices_to", "branded_dns", "allow_backup_mx"});
  std::optional<std::string> noticesTo = body.text("notices_to");
  if (noticesTo && !noticesTo->empty() && !isEmailAddress(*noticesTo)) {
    body.refuse("notices_to", *noticesTo + " isn't an email address.");
  }
  std::optional<std::string> branded = body.text("branded_dns");
  if (branded && !branded->empty() && !isDomainName(*branded)) {
    body.refuse("branded_dns", *branded + " isn't a domain name.");
  }
  std::optional<bool> backup = body.boolean("allow_backup_mx");
  body.finish();
  // Updates run only after finish, and so only once every field has been checked.
  if (noticesTo) service.db.query("UPDATE domains SET notices_to = ? WHERE id = ?").with(*noticesTo, domain.id).run();
  if (branded) service.db.query("UPDATE domains SET branded_dns = ? WHERE id = ?").with(*branded, domain.id).run();
  if (backup) service.db.query("UPDATE domains SET allow_backup_mx = ? WHERE id = ?").with(*backup, domain.id).run();
  return {200, nlohmann::json{{"domain", loadDomain(service, domain.id)}}};
}

Answer disconnectDomain(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  service.db.query("DELETE FROM domains WHERE id = ?").with(domain.id).run();
  return {204, std::nullopt};
}

Answer countAliases(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  return countAnswer(countOf(service, "SELECT count(*) FROM aliases WHERE domain_id = ?", domain.id));
}

Answer countRules(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  return countAnswer(countOf(service, "SELECT count(*) FROM rules WHERE domain_id = ?", domain.id));
}

Answer checkDns(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  // A name ending in .invalid never counts as found, and its counter is never raised.
  bool resolves = !domain.name.ends_with(".invalid");
  bool found = false;
  if (resolves) {
    // Every check of any other domain raises its counter by one.
    service.db.query("UPDATE domains SET dns_checks = dns_checks + 1 WHERE id = ?").with(domain.id).run();
    // The counter read back decides: the first check gives 1 and is not found, the second gives 2
    // and is found, and so is every later one.
    found = countOf(service, "SELECT dns_checks FROM domains WHERE id = ?", domain.id) >= 2;
    if (found) {
      // Readiness is set once the records are found; this handler never clears it.
      service.db.query("UPDATE domains SET receiving_ready = 1, sending_ready = 1 WHERE id = ?").with(domain.id).run();
    }
  }
  const std::string& name = domain.name;
  nlohmann::json check = {
      {"receiving_ready", found},
      {"lookup_error", resolves ? "" : name + " doesn't exist in DNS (NXDOMAIN)."},
      {"dns_host", ""},
      {"dns_host_guide", ""},
      {"mx", dnsRecord("", "MX", name, "10 mx.quorvel-sandbox.test", found)},
      {"spf", dnsRecord("", "TXT", name, "v=spf1 include:spf.quorvel-sandbox.test ~all", found)},
      {"dkim", nlohmann::json::array({dnsRecord("qv1", "CNAME", "qv1._domainkey." + name,
                                                "qv1.dkim.quorvel-sandbox.test", found)})},
      {"dmarc", dnsRecord("", "TXT", "_dmarc." + name, "v=DMARC1; p=none", found)}};
  return {200, nlohmann::json{{"dns_check", check}}};
}

}  // namespace quorvel::sandbox
