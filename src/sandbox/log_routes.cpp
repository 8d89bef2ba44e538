/*
 * Answers the list and the single fetch of a domain's log entries. Both check the domain and call
 * releaseDueSends before reading the logs table.
 */
#include "sandbox/fold_match.h"
#include "sandbox/log_entries.h"
#include "sandbox/paging.h"
#include "sandbox/problem.h"
#include "sandbox/routes.h"

namespace quorvel::sandbox {

Answer listLogs(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  releaseDueSends(service);
  PageRequest page = readPage(call, service.settings.pageSize);
  // ?2 is the seq of the last row of the page before, or INT64_MAX on the first page. A NULL ?3
  // (no query parameter) lets every row through. ?4 fetches one row past the limit so collectPage
  // can tell whether more follow.
  auto rows = service.db.query(std::string("SELECT ") + logColumns +
                               " FROM logs WHERE domain_id = ?1 AND seq < ?2 AND (?3 IS NULL OR "
                               "contains_folded(search_text, ?3)) ORDER BY seq DESC LIMIT ?4");
  rows.bind(1, domain.id);
  rows.bind(2, page.after ? page.after->first : INT64_MAX);
  rows.bind(3, call.queryValue("query"));
  rows.bind(4, page.limit + 1);
  return {200, collectPage(rows, page.limit, [](Query& row) -> PageItem {
            return {logJson(row), row.integer(0), row.integer(0)};
          })};
}

Answer getLog(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  releaseDueSends(service);
  auto row = service.db.query(std::string("SELECT ") + logColumns + " FROM logs WHERE domain_id = ? AND id = ?");
  if (!row.with(domain.id, call.params[1]).step()) {
    throw notFound(domain.name + " has no log entry " + call.params[1] + ".");
  }
  return {200, logJson(row)};
}

}  // namespace quorvel::sandbox
