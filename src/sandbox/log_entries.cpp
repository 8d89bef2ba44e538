/*
 * Turns log rows into answer JSON and writes new rows. insertSentLog builds a sent entry with one
 * passing dkim check for the sender's domain and hands it to insertLogEntry, which does the
 * insert. appendLogEvent reads a row's events array, adds one event and writes the whole array
 * back. The JSON columns hold dump() text, which logJson parses back with jsonColumn.
 */
#include "sandbox/log_entries.h"

#include "sandbox/fold_match.h"
#include "sandbox/service.h"
#include "sandbox/values.h"

namespace quorvel::sandbox {

nlohmann::json logJson(const Query& row) {
  // Column indexes follow logColumns: column 0 is seq, which is used only for paging, so the id is
  // column 1.
  nlohmann::json entry = {{"id", row.text(1)},
                          {"created_at", row.text(2)},
                          {"subject", row.text(3)},
                          {"sender", jsonColumn(row.text(4))},
                          {"recipient", jsonColumn(row.text(5))},
                          {"message_id", row.text(7)},
                          {"kind", row.text(8)},
                          {"authentication", jsonColumn(row.text(9))},
                          {"events", jsonColumn(row.text(10))},
                          {"metadata", jsonColumn(row.text(11))}};
  // destination is NULL for entries that were not forwarded, and then the key is left out rather
  // than given as null.
  if (!row.isNull(6)) entry["destination"] = jsonColumn(row.text(6));
  return entry;
}

nlohmann::json logEvent(int64_t at, const std::string& status, const std::string& message) {
  return {{"created_at", rfc3339(at)}, {"status", status}, {"message", message}, {"remote_host", ""}};
}

std::string insertLogEntry(Db& db, const NewLogEntry& entry) {
  std::string senderEmail = entry.sender.at("email").get<std::string>();
  // The search text is the subject and the sender's and recipient's addresses, plus the
  // destination's when there is one, one per line, stored case-folded.
  std::string search = entry.subject + "\n" + senderEmail + "\n" + entry.recipient.at("email").get<std::string>();
  if (entry.destination) search.append("\n").append(entry.destination->at("email").get<std::string>());
  std::string id = newId("log_", 26);
  // The message id is the new log id at the sender's domain, in angle brackets, as <id@domain>.
  db.query(
        "INSERT INTO logs(id, domain_id, created_at, subject, sender, recipient, destination, message_id, kind, "
        "authentication, events, metadata, search_text) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .with(id, entry.domainId, rfc3339(entry.at), entry.subject, entry.sender.dump(), entry.recipient.dump(),
            entry.destination ? std::optional<std::string>(entry.destination->dump()) : std::nullopt,
            "<" + id + "@" + domainOf(senderEmail) + ">", entry.kind, entry.authentication.dump(),
            entry.events.dump(), entry.metadata.dump(), foldCase(search))
      .run();
  return id;
}

std::string insertSentLog(Db& db, int64_t domainId, int64_t at, const std::string& subject,
                          const nlohmann::json& sender, const nlohmann::json& recipient,
                          const nlohmann::json& events, const nlohmann::json& metadata) {
  std::string senderDomain = domainOf(sender.at("email").get<std::string>());
  nlohmann::json checks =
      nlohmann::json::array({{{"method", "dkim"}, {"result", "pass"}, {"domain", senderDomain}}});
  return insertLogEntry(db, {domainId, at, subject, sender, recipient, std::nullopt, "sent", checks, events, metadata});
}

void appendLogEvent(Db& db, const std::string& logId, const nlohmann::json& event) {
  // An unknown log id is skipped without error.
  auto row = db.query("SELECT events FROM logs WHERE id = ?");
  if (!row.with(logId).step()) return;
  nlohmann::json events = jsonColumn(row.text(0));
  events.push_back(event);
  db.query("UPDATE logs SET events = ? WHERE id = ?").with(events.dump(), logId).run();
}

}  // namespace quorvel::sandbox
