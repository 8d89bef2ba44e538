/*
 * Serves scheduled sends: releasing the due ones, listing those still waiting and cancelling one.
 * It also lists a domain's templates. A scheduled row moves from 'scheduled' to 'sent' or
 * 'cancelled', and each move appends events to the matching log. listScheduled and cancelScheduled
 * release due sends first, so neither shows or cancels an email whose time has passed.
 */
#include "sandbox/log_entries.h"
#include "sandbox/paging.h"
#include "sandbox/problem.h"
#include "sandbox/routes.h"
#include "sandbox/values.h"

namespace quorvel::sandbox {
namespace {

// seq comes first and send_at sixth; scheduledJson and the list cursor read them by those indexes.
constexpr const char* scheduledColumns =
    "s.seq, s.log_id, d.name, s.recipient, s.sender, s.send_at, s.status, s.reason";

nlohmann::json scheduledJson(const Query& row) {
  return {{"log_id", row.text(1)},
          {"domain", row.text(2)},
          {"recipient", row.text(3)},
          {"sender", row.text(4)},
          {"send_at", rfc3339(row.integer(5))},
          {"status", row.text(6)},
          {"reason", row.text(7)}};
}

}  // namespace

void releaseDueSends(Service& service) {
  int64_t now = nowSeconds();
  std::vector<std::pair<std::string, int64_t>> due;
  {
    // Due rows are gathered inside a block, so the SELECT is finished before the same rows are
    // updated.
    auto rows = service.db.query("SELECT log_id, send_at FROM scheduled WHERE status = 'scheduled' AND send_at <= ?");
    rows.with(now);
    while (rows.step()) due.emplace_back(rows.text(0), rows.integer(1));
  }
  for (const auto& [logId, at] : due) {
    // Each due row becomes sent. Its log gains queued and delivered events dated at its send time,
    // not at now.
    service.db.query("UPDATE scheduled SET status = 'sent', reason = 'Sent at its time.' WHERE log_id = ?")
        .with(logId)
        .run();
    appendLogEvent(service.db, logId, logEvent(at, "queued", "Its send time came."));
    appendLogEvent(service.db, logId, logEvent(at, "delivered", "Delivered by the sandbox: no email leaves this computer."));
  }
}

Answer listTemplates(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  PageRequest page = readPage(call, service.settings.pageSize);
  // Latest change first.
  auto rows = service.db.query(
      "SELECT seq, id, label, subject, updated_at FROM templates WHERE domain_id = ?1 AND (updated_at, seq) < (?2, ?3) "
      "ORDER BY updated_at DESC, seq DESC LIMIT ?4");
  rows.bind(1, domain.id);
  // Newest change first. The cursor pair starts at INT64_MAX, so the first page takes every
  // template, and later pages continue below the last (updated_at, seq).
  rows.bind(2, page.after ? page.after->first : INT64_MAX);
  rows.bind(3, page.after ? page.after->second : INT64_MAX);
  rows.bind(4, page.limit + 1);
  return {200, collectPage(rows, page.limit, [](Query& row) -> PageItem {
            return {{{"id", row.text(1)},
                     {"label", row.text(2)},
                     {"subject", row.text(3)},
                     {"updated_at", rfc3339(row.integer(4))}},
                    row.integer(4), row.integer(0)};
          })};
}

Answer listScheduled(Service& service, const Call& call) {
  releaseDueSends(service);
  std::optional<int64_t> domainId;
  // A domain in the query narrows the list and must name one of the account's domains, else it is
  // a 404.
  if (auto name = call.queryValue("domain")) domainId = requireDomain(service, *name).id;
  PageRequest page = readPage(call, service.settings.pageSize);
  // Soonest first.
  auto rows = service.db.query(std::string("SELECT ") + scheduledColumns +
                               " FROM scheduled s JOIN domains d ON d.id = s.domain_id WHERE s.status = 'scheduled'"
                               " AND (?1 IS NULL OR s.domain_id = ?1) AND (s.send_at, s.seq) > (?2, ?3)"
                               " ORDER BY s.send_at, s.seq LIMIT ?4");
  // Without one, ?1 is bound to an empty optional, meant for the ?1 IS NULL test that lets every
  // domain through.
  if (domainId) rows.bind(1, *domainId); else rows.bind(1, std::optional<std::string>());
  // Soonest first from INT64_MIN, so the first page starts at the earliest send time.
  rows.bind(2, page.after ? page.after->first : INT64_MIN);
  rows.bind(3, page.after ? page.after->second : INT64_MIN);
  rows.bind(4, page.limit + 1);
  return {200, collectPage(rows, page.limit, [](Query& row) -> PageItem {
            return {scheduledJson(row), row.integer(5), row.integer(0)};
          })};
}

Answer cancelScheduled(Service& service, const Call& call) {
  // Due sends are released first, so an email whose time has passed turns sent and gets the 409
  // below instead of being cancelled.
  releaseDueSends(service);
  const std::string& logId = call.params[0];
  std::string status;
  {
    auto row = service.db.query("SELECT status FROM scheduled WHERE log_id = ?");
    if (!row.with(logId).step()) throw notFound("No scheduled email has the log id " + logId + ".");
    status = row.text(0);
  }
  // Only a waiting email can be cancelled. A second cancel of the same id finds 'cancelled' and
  // gets a 409 naming that status.
  if (status != "scheduled") {
    throw conflict("The email with the log id " + logId + " isn't waiting any more: it was " + status + ".");
  }
  service.db.query("UPDATE scheduled SET status = 'cancelled', reason = 'Cancelled through the API.' WHERE log_id = ?")
      .with(logId)
      .run();
  appendLogEvent(service.db, logId, logEvent(nowSeconds(), "cancelled", "Cancelled before its send time."));
  // The row is read again, so the answer shows it as it now stands.
  auto row = service.db.query(std::string("SELECT ") + scheduledColumns +
                              " FROM scheduled s JOIN domains d ON d.id = s.domain_id WHERE s.log_id = ?");
  row.with(logId).step();
  return {200, scheduledJson(row)};
}

}  // namespace quorvel::sandbox
