/*
 * Implements a domain's SMTP credential endpoints: list, create, change and delete. Like the alias
 * routes, each one resolves the domain first and checks credential ids against it. The body is
 * read through Body so every field error is gathered before finish() throws, and nothing is
 * written before that. Create and change answer through credentialAnswer, which rereads the row
 * and adds the settings a mail program connects with.
 */
#include "sandbox/body.h"
#include "sandbox/paging.h"
#include "sandbox/problem.h"
#include "sandbox/routes.h"
#include "sandbox/values.h"

namespace quorvel::sandbox {
namespace {

// This order fixes the indexes credentialJson reads: 0 id, 1 username, 2 sends_as, 3 expires_at, 4
// created_at, 5 sent_this_month.
constexpr const char* credentialColumns = "id, username, sends_as, expires_at, created_at, sent_this_month";

nlohmann::json credentialJson(const Query& row) {
  return {{"id", row.integer(0)},
          {"username", row.text(1)},
          {"sends_as", jsonColumn(row.text(2))},
          {"expires_at", textOrNull(row.text(3))},
          {"created_at", row.text(4)},
          {"sent_this_month", row.integer(5)}};
}

// The credential and how a mail program connects with it. The sandbox runs no SMTP server and keeps no password:
// it checks the password's length and forgets it.
nlohmann::json credentialAnswer(Service& service, const DomainRef& domain, int64_t id) {
  // The id must exist; callers pass one just inserted or checked by requireCredentialId.
  auto row = service.db.query(std::string("SELECT ") + credentialColumns + " FROM credentials WHERE id = ?");
  row.with(id).step();
  nlohmann::json credential = credentialJson(row);
  return {{"credential", credential},
          {"smtp_settings",
           {{"host", "smtp.quorvel-sandbox.test"},
            {"port", 587},
            {"security", "starttls"},
            {"login", credential["username"].get<std::string>() + "@" + domain.name}}}};
}

bool isUsername(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  // Only ASCII passes here, unlike alias names: bytes of other scripts fail, "*" is refused, and a
  // dot is allowed even at either end.
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

std::optional<nlohmann::json> readSendsAs(Body& body, const DomainRef& domain) {
  const nlohmann::json* given = body.value("sends_as");
  if (given == nullptr || given->is_null()) return std::nullopt;
  // An empty list is refused as wrong, while null counts as absent and leaves the decision to the
  // caller.
  if (!given->is_array() || given->empty()) {
    body.refuse("sends_as", "Give sends_as as a list of one or more addresses on " + domain.name + ".");
    return std::nullopt;
  }
  // Every entry is checked, and each bad one is refused under its own index, such as sends_as[2].
  for (size_t i = 0; i < given->size(); ++i) {
    const nlohmann::json& item = (*given)[i];
    std::string field = "sends_as[" + std::to_string(i) + "]";
    if (!item.is_string()) {
      body.refuse(field, "Give each address as text.");
    } else if (!isEmailAddress(item.get<std::string>()) || domainOf(item.get<std::string>()) != domain.name) {
      body.refuse(field, item.get<std::string>() + " isn't an address on " + domain.name + ".");
    }
  }
  // The list is returned even when entries were refused, because finish() is what stops it from
  // being used.
  return *given;
}

// The expiry as given: absent, "" for never (null), or a future RFC 3339 time.
std::optional<std::string> readExpiry(Body& body) {
  // An explicit null becomes "", meaning the credential never expires, which differs from nullopt,
  // meaning the key was left out.
  if (body.isNull("expires_at")) return std::string();
  std::optional<std::string> text = body.text("expires_at");
  if (!text) return std::nullopt;
  std::optional<int64_t> moment = parseRfc3339(*text);
  if (!moment) {
    body.refuse("expires_at", "Give expires_at as an RFC 3339 time, such as 2026-12-31T23:59:59Z.");
  } else if (*moment <= nowSeconds()) {
    body.refuse("expires_at", "The expiry has passed already.");
  }
  return text;
}

void checkPassword(Body& body, bool required) {
  // given is also true for a null password, which then yields no text and is refused as too short
  // even where a password is optional.
  bool given = body.value("password") != nullptr;
  std::optional<std::string> password = body.text("password");
  // On change an absent password needs no checks; on create it is required, so an absent one is
  // refused below.
  if (!given && !required) return;
  if (!password || password->size() < 15) {
    body.refuse("password", "A password has 15 characters or more.");
  } else if (password->size() > 256) {
    body.refuse("password", "A password has at most 256 characters.");
  }
}

// A non-numeric id is queried as 0, but the missing id alone forces the 404, with the same message
// as an id on another domain.
int64_t requireCredentialId(Service& service, const DomainRef& domain, const std::string& idText) {
  auto id = numericId(idText);
  auto row = service.db.query("SELECT count(*) FROM credentials WHERE id = ? AND domain_id = ?");
  row.with(id.value_or(0), domain.id).step();
  if (!id || row.integer(0) == 0) throw notFound(domain.name + " has no SMTP credential with the id " + idText + ".");
  return *id;
}

}  // namespace

Answer listCredentials(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  PageRequest page = readPage(call, service.settings.pageSize);
  auto rows = service.db.query(std::string("SELECT ") + credentialColumns +
                               " FROM credentials WHERE domain_id = ?1 AND id > ?2 ORDER BY id LIMIT ?3");
  rows.bind(1, domain.id);
  rows.bind(2, page.after ? page.after->first : int64_t{0});
  // One row past the page is fetched so the collector can tell whether more follow.
  rows.bind(3, page.limit + 1);
  return {200, collectPage(rows, page.limit, [](Query& row) -> PageItem {
            // Credentials page by id alone, so both cursor values are the id.
            return {credentialJson(row), row.integer(0), row.integer(0)};
          })};
}

Answer createCredential(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  Body body(call.body, {"username", "sends_as", "expires_at", "password"});
  std::string username = body.requiredText("username");
  if (!username.empty() && !isUsername(username)) {
    body.refuse("username", "A user name is letters, digits, \".\", \"_\", \"-\" or \"+\", up to 64 characters.");
  }
  std::optional<nlohmann::json> sendsAs = readSendsAs(body, domain);
  // readSendsAs returns nothing for an absent key without refusing it, so create adds the
  // missing-key error here.
  if (!sendsAs && body.value("sends_as") == nullptr) body.refuse("sends_as", "Give the addresses it sends as.");
  // Absent and null both store as "", a credential that never expires.
  std::string expires = readExpiry(body).value_or("");
  checkPassword(body, true);
  body.finish();

  auto taken = service.db.query("SELECT count(*) FROM credentials WHERE domain_id = ? AND username = ?");
  taken.with(domain.id, username).step();
  // A repeated user name on the same domain is a 409 conflict; the same name on another domain
  // passes.
  if (taken.integer(0) > 0) throw conflict(domain.name + " already has an SMTP credential " + username + ".");
  // The password is not part of the insert; only its length was checked.
  service.db
      .query("INSERT INTO credentials(domain_id, username, sends_as, expires_at, created_at) VALUES(?, ?, ?, ?, ?)")
      .with(domain.id, username, sendsAs->dump(), expires, rfc3339(nowSeconds()))
      .run();
  return {201, credentialAnswer(service, domain, service.db.lastInsertId())};
}

Answer changeCredential(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  int64_t id = requireCredentialId(service, domain, call.params[1]);
  Body body(call.body, {"sends_as", "expires_at", "password"});
  std::optional<nlohmann::json> sendsAs = readSendsAs(body, domain);
  // nullopt leaves the stored expiry alone, while "" (from null) sets it to never.
  std::optional<std::string> expires = readExpiry(body);
  checkPassword(body, false);
  body.finish();
  if (sendsAs) service.db.query("UPDATE credentials SET sends_as = ? WHERE id = ?").with(sendsAs->dump(), id).run();
  if (expires) service.db.query("UPDATE credentials SET expires_at = ? WHERE id = ?").with(*expires, id).run();
  return {200, credentialAnswer(service, domain, id)};
}

Answer deleteCredential(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  int64_t id = requireCredentialId(service, domain, call.params[1]);
  // The id was checked against this domain above, so deleting by id alone stays within the domain.
  service.db.query("DELETE FROM credentials WHERE id = ?").with(id).run();
  return {204, std::nullopt};
}

}  // namespace quorvel::sandbox
