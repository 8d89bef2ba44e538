/*
 * Creates, opens and seeds the sandbox's SQLite state. openState restricts the file to its owner,
 * registers contains_folded, turns on foreign keys (and WAL for files), and rebuilds the state
 * when asked to reset or when no account row exists. A rebuild drops every table, recreates the
 * schema and writes demo data in one transaction. apiKey and accountEmail read the single account
 * afterwards, so openState must have run on the same file first.
 */
#include "sandbox/store.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "sandbox/fold_match.h"
#include "sandbox/log_entries.h"
#include "sandbox/values.h"

namespace quorvel::sandbox {
namespace {

// The CHECK on account.id allows a single account row. Domain-owned tables cascade on domain
// deletion, which only happens with foreign_keys on. Aliases are unique per domain by folded_name,
// so names that differ only in case collide; credentials are unique per domain by username.
constexpr const char* schema = R"SQL(
CREATE TABLE account(
  id INTEGER PRIMARY KEY CHECK (id = 1), email TEXT NOT NULL, api_key TEXT NOT NULL,
  plan_title TEXT NOT NULL, plan_cycle TEXT NOT NULL, domains_limit INT NOT NULL, aliases_limit INT NOT NULL,
  rules_limit INT NOT NULL, forwards_limit INT NOT NULL, sends_limit INT NOT NULL, log_days INT NOT NULL,
  renews_at TEXT NOT NULL, ends_at TEXT NOT NULL);
CREATE TABLE domains(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, receiving_ready INT NOT NULL DEFAULT 0,
  sending_ready INT NOT NULL DEFAULT 0, banned INT NOT NULL DEFAULT 0, frozen INT NOT NULL DEFAULT 0,
  notices_to TEXT NOT NULL DEFAULT '', allow_backup_mx INT NOT NULL DEFAULT 0, branded_dns TEXT NOT NULL DEFAULT '',
  removal_at TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, dns_checks INT NOT NULL DEFAULT 0);
CREATE TABLE aliases(
  id INTEGER PRIMARY KEY, domain_id INT NOT NULL REFERENCES domains(id) ON DELETE CASCADE, name TEXT NOT NULL,
  folded_name TEXT NOT NULL, destinations TEXT NOT NULL, enabled INT NOT NULL DEFAULT 1,
  paused_handling TEXT NOT NULL DEFAULT '', important_only INT NOT NULL DEFAULT 0,
  reply_from_alias INT NOT NULL DEFAULT 0, created_at TEXT NOT NULL);
CREATE UNIQUE INDEX aliases_by_name ON aliases(domain_id, folded_name);
CREATE TABLE rules(
  seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, domain_id INT NOT NULL REFERENCES domains(id) ON DELETE CASCADE,
  type TEXT NOT NULL, position INT NOT NULL, active INT NOT NULL, frozen INT NOT NULL DEFAULT 0,
  config TEXT NOT NULL, action TEXT NOT NULL, destinations TEXT NOT NULL);
CREATE INDEX rules_by_position ON rules(domain_id, position);
CREATE TABLE credentials(
  id INTEGER PRIMARY KEY, domain_id INT NOT NULL REFERENCES domains(id) ON DELETE CASCADE, username TEXT NOT NULL,
  sends_as TEXT NOT NULL, expires_at TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL,
  sent_this_month INT NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX credentials_by_name ON credentials(domain_id, username);
CREATE TABLE logs(
  seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, domain_id INT NOT NULL REFERENCES domains(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL, subject TEXT NOT NULL, sender TEXT NOT NULL, recipient TEXT NOT NULL,
  destination TEXT, message_id TEXT NOT NULL, kind TEXT NOT NULL, authentication TEXT NOT NULL,
  events TEXT NOT NULL, metadata TEXT NOT NULL DEFAULT '{}', search_text TEXT NOT NULL);
CREATE INDEX logs_by_domain ON logs(domain_id, seq);
CREATE TABLE scheduled(
  seq INTEGER PRIMARY KEY, log_id TEXT NOT NULL UNIQUE REFERENCES logs(id) ON DELETE CASCADE,
  domain_id INT NOT NULL REFERENCES domains(id) ON DELETE CASCADE, recipient TEXT NOT NULL, sender TEXT NOT NULL,
  send_at INT NOT NULL, status TEXT NOT NULL, reason TEXT NOT NULL);
CREATE INDEX scheduled_by_time ON scheduled(status, send_at, seq);
CREATE TABLE templates(
  seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, domain_id INT NOT NULL REFERENCES domains(id) ON DELETE CASCADE,
  label TEXT NOT NULL, subject TEXT NOT NULL, text_body TEXT NOT NULL, updated_at INT NOT NULL);
CREATE TABLE idempotency(
  key TEXT PRIMARY KEY, request TEXT NOT NULL, status INT NOT NULL, answer TEXT NOT NULL, created_at INT NOT NULL);
CREATE TABLE sent(month TEXT PRIMARY KEY, copies INT NOT NULL);
)SQL";

constexpr const char* ownerEmail = "you@example.com";

nlohmann::json emailDestination(const std::string& address) { return {{"type", "email"}, {"address", address}}; }

// Seeded domains start ready for receiving and sending, with dns_checks 2; the new rowid is
// returned.
int64_t insertDomain(Db& db, const std::string& name, int64_t now) {
  db.query("INSERT INTO domains(name, receiving_ready, sending_ready, created_at, dns_checks) VALUES(?, 1, 1, ?, 2)")
      .with(name, rfc3339(now))
      .run();
  return db.lastInsertId();
}

void insertAlias(Db& db, int64_t domain, const std::string& name, const nlohmann::json& destinations, int64_t now,
                 bool enabled = true, const std::string& handling = "", bool importantOnly = false) {
  // folded_name from foldCase is what the unique index compares; destinations are stored as JSON
  // text.
  db.query(
        "INSERT INTO aliases(domain_id, name, folded_name, destinations, enabled, paused_handling, important_only, "
        "created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
      .with(domain, name, foldCase(name), destinations.dump(), enabled, handling, importantOnly, rfc3339(now))
      .run();
}

void insertLog(Db& db, int64_t domain, int64_t at, const std::string& subject, const nlohmann::json& sender,
               const nlohmann::json& recipient, const nlohmann::json* destination, const std::string& kind,
               const std::string& status, const std::string& message, const std::string& remoteHost) {
  // Two events: queued at `at`, then the given status two seconds later.
  nlohmann::json events = nlohmann::json::array(
      {{{"created_at", rfc3339(at)}, {"status", "queued"}, {"message", "Accepted for delivery."}, {"remote_host", ""}},
       {{"created_at", rfc3339(at + 2)}, {"status", status}, {"message", message}, {"remote_host", remoteHost}}});
  // at("email") throws when sender has no email member.
  std::string senderDomain = domainOf(sender.at("email").get<std::string>());
  // SPF, DKIM and DMARC all pass, each for the sender's domain.
  nlohmann::json checks = nlohmann::json::array({{{"method", "spf"}, {"result", "pass"}, {"domain", senderDomain}},
                                                 {{"method", "dkim"}, {"result", "pass"}, {"domain", senderDomain}},
                                                 {{"method", "dmarc"}, {"result", "pass"}, {"domain", senderDomain}}});
  std::optional<nlohmann::json> copiedTo;
  // A null destination leaves copiedTo empty.
  if (destination) copiedTo = *destination;
  insertLogEntry(db, {domain, at, subject, sender, recipient, copiedTo, kind, checks, events});
}

void seedDemo(Db& db, const Seeds& seeds) {
  int64_t now = nowSeconds();
  // domains_limit leaves room above the seeded domains: seeds.domains 500 gives 600, and 0 gives
  // 100. renews_at is 30 days ahead and ends_at is empty.
  db.query(
        "INSERT INTO account(id, email, api_key, plan_title, plan_cycle, domains_limit, aliases_limit, rules_limit, "
        "forwards_limit, sends_limit, log_days, renews_at, ends_at) "
        "VALUES(1, ?, ?, 'Sandbox', 'monthly', ?, 1000, 100, 10000, 1000, 30, ?, '')")
      .with(ownerEmail, newId("qk_sandbox_", 32), std::max(100, seeds.domains + 100), rfc3339(now + 30 * 86400))
      .run();

  // The demo domain and its first aliases are dated 40 days back.
  int64_t acme = insertDomain(db, demoDomain, now - 40 * 86400);
  nlohmann::json owner = nlohmann::json::array({emailDestination(ownerEmail)});
  // Catch-all alias forwarding to the owner.
  insertAlias(db, acme, "*", owner, now - 40 * 86400);
  insertAlias(db, acme, "hello", owner, now - 40 * 86400);
  // Two destinations, one email and one webhook, with important_only set.
  insertAlias(db, acme, "sales",
              nlohmann::json::array(
                  {emailDestination("ana@example.com"),
                   {{"type", "webhook"}, {"address", "https://hooks.example.com/sales"}}}),
              now - 30 * 86400, true, "", true);
  // Disabled, with paused_handling "defer".
  insertAlias(db, acme, "orders", owner, now - 20 * 86400, false, "defer");

  // Position 1 forwards on a subject condition; the next rule, at position 2, is an expression
  // rule that drops with no destinations.
  db.query(
        "INSERT INTO rules(id, domain_id, type, position, active, config, action, destinations) "
        "VALUES(?, ?, 'condition', 1, 1, ?, 'forward', ?)")
      .with(newId("rul_", 16), acme,
            nlohmann::json{{"field", "subject"}, {"operator", "contains"}, {"value", "invoice"}}.dump(),
            nlohmann::json::array({emailDestination("accounts@example.com")}).dump())
      .run();
  db.query(
        "INSERT INTO rules(id, domain_id, type, position, active, config, action, destinations) "
        "VALUES(?, ?, 'expression', 2, 1, ?, 'drop', '[]')")
      .with(newId("rul_", 16), acme, nlohmann::json{{"expression", "list_id != ''"}}.dump())
      .run();

  // One credential, "app", sending as app@ the demo domain, with 12 sends counted this month.
  db.query(
        "INSERT INTO credentials(domain_id, username, sends_as, created_at, sent_this_month) VALUES(?, 'app', ?, ?, 12)")
      .with(acme, nlohmann::json::array({std::string("app@") + demoDomain}).dump(), rfc3339(now - 10 * 86400))
      .run();

  nlohmann::json customer = {{"name", "Bea Customer"}, {"email", "bea@example.net"}};
  nlohmann::json helloAlias = {{"name", ""}, {"email", std::string("hello@") + demoDomain}};
  nlohmann::json ownerAddress = {{"name", ""}, {"email", ownerEmail}};
  // Two forwarded and delivered entries to the hello alias, three and two hours old, copied to the
  // owner.
  insertLog(db, acme, now - 3 * 3600, "Question about my order", customer, helloAlias, &ownerAddress, "forwarded",
            "delivered", "250 2.0.0 OK", "mx.example.com");
  insertLog(db, acme, now - 2 * 3600, "Invoice 1182", customer, helloAlias, &ownerAddress, "forwarded", "delivered",
            "250 2.0.0 OK", "mx.example.com");

  // Numbered parameters reuse ?1 for both rows; ?2 and ?3 date them 5 days and 1 day back. The
  // receipt template has an empty subject.
  db.query(
        "INSERT INTO templates(id, domain_id, label, subject, text_body, updated_at) VALUES "
        "('tpl_welcome', ?1, 'Welcome', 'Welcome to Acme, {{name}}', 'Hello {{name}}, welcome aboard.', ?2), "
        "('tpl_receipt', ?1, 'Receipt', '', 'Your order {{order}} is on its way.', ?3)")
      .with(acme, now - 5 * 86400, now - 86400)
      .run();

  // Bulk domains domain-00001.example upward, each with aliasesPerDomain aliases alias-00001
  // upward forwarding to the owner, so the state ends with 4 + domains × aliasesPerDomain aliases.
  for (int d = 1; d <= seeds.domains; ++d) {
    char name[48];
    std::snprintf(name, sizeof name, "domain-%05d.example", d);
    int64_t domain = insertDomain(db, name, now);
    for (int a = 1; a <= seeds.aliasesPerDomain; ++a) {
      char alias[32];
      std::snprintf(alias, sizeof alias, "alias-%05d", a);
      insertAlias(db, domain, alias, owner, now);
    }
  }
}

// contains_folded(text, needle): the service's "query" match, for use in WHERE clauses.
void containsFolded(sqlite3_context* context, int, sqlite3_value** values) {
  // SQL NULL yields a null pointer, read as empty text; the length comes from sqlite3_value_bytes
  // rather than a terminator.
  auto text = [](sqlite3_value* v) {
    const unsigned char* data = sqlite3_value_text(v);
    return std::string_view(data ? reinterpret_cast<const char*>(data) : "", static_cast<size_t>(sqlite3_value_bytes(v)));
  };
  // Gives 1 or 0 so it can stand as a WHERE condition.
  sqlite3_result_int(context, containsIgnoringCase(text(values[0]), text(values[1])) ? 1 : 0);
}

bool hasAccount(Db& db) {
  // Checks for the table first, since selecting from a missing table fails.
  auto tables = db.query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'account'");
  tables.step();
  if (tables.integer(0) == 0) return false;
  auto rows = db.query("SELECT count(*) FROM account");
  rows.step();
  // True only for exactly one account row.
  return rows.integer(0) == 1;
}

}  // namespace

bool stateExists(const std::string& path) {
  // ":memory:" and absent paths give false before any Db is opened on them.
  if (path == ":memory:" || !std::filesystem::exists(path)) return false;
  Db db(path);
  return hasAccount(db);
}

std::unique_ptr<Db> openState(const std::string& path, bool reset, const Seeds& seeds) {
  if (path != ":memory:") {
    // The state holds the API key: owner-only from its creation on.
    mode_t previous = umask(077);
    std::unique_ptr<Db> probe = std::make_unique<Db>(path);
    umask(previous);
    // Closes the probe before the permission change and the real open.
    probe.reset();
    // Also narrows a file that already existed with a wider mode.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  auto db = std::make_unique<Db>(path);
  // Registered per connection, so each Db opened here needs it; failure goes through db->fail.
  if (sqlite3_create_function_v2(db->handle(), "contains_folded", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                 containsFolded, nullptr, nullptr, nullptr) != SQLITE_OK) {
    db->fail("registering contains_folded");
  }
  // Needed for the schema's ON DELETE CASCADE to act on this connection.
  db->exec("PRAGMA foreign_keys = ON");
  if (path != ":memory:") {
    // WAL and NORMAL sync apply only to files.
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
  }
  // A reset or a missing account rebuilds everything, including a new API key.
  bool fresh = reset || !hasAccount(*db);
  if (fresh) {
    Transaction transaction(*db);
    // Drops tables that reference others before the tables they reference, with account last.
    for (const char* table : {"sent", "idempotency", "templates", "scheduled", "logs", "credentials", "rules",
                              "aliases", "domains", "account"}) {
      bool found = false;
      {
        // The lookup sits in its own block, so its statement object is out of scope before DROP
        // TABLE runs.
        auto exists = db->query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
        exists.with(table).step();
        found = exists.integer(0) != 0;
      }
      // Only names from the fixed list are joined into SQL.
      if (found) db->exec((std::string("DROP TABLE ") + table).c_str());  // names from the list above
    }
    // Schema and seed share the transaction; commit comes only after seeding returns.
    db->exec(schema);
    seedDemo(*db, seeds);
    transaction.commit();
  }
  return db;
}

std::string apiKey(Db& db) {
  auto row = db.query("SELECT api_key FROM account WHERE id = 1");
  // Throws DbError when the account row is missing.
  if (!row.step()) throw DbError("the state holds no account");
  return row.text(0);
}

std::string accountEmail(Db& db) {
  auto row = db.query("SELECT email FROM account WHERE id = 1");
  if (!row.step()) throw DbError("the state holds no account");
  return row.text(0);
}

}  // namespace quorvel::sandbox
