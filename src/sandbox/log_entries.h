// Log entries as stored and as answered, and the one way a log entry is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sandbox/db.h"

namespace quorvel::sandbox {

inline constexpr const char* logColumns =
    "seq, id, created_at, subject, sender, recipient, destination, message_id, kind, authentication, events, metadata";

// A LogEntry answer from a row selected with logColumns.
nlohmann::json logJson(const Query& row);

// An event of a log entry's history.
nlohmann::json logEvent(int64_t at, const std::string& status, const std::string& message);

// A log entry to write; its id, message id and search text are made from it.
struct NewLogEntry {
  int64_t domainId = 0;
  int64_t at = 0;
  std::string subject;
  nlohmann::json sender, recipient;
  std::optional<nlohmann::json> destination;  // where a forwarded copy went
  std::string kind;
  nlohmann::json authentication;  // the checks made on it
  nlohmann::json events;
  nlohmann::json metadata = nlohmann::json::object();
};

// Writes the entry and gives its id.
std::string insertLogEntry(Db& db, const NewLogEntry& entry);

// Writes the log entry of one recipient's copy of a sent email and gives its id.
std::string insertSentLog(Db& db, int64_t domainId, int64_t at, const std::string& subject,
                          const nlohmann::json& sender, const nlohmann::json& recipient,
                          const nlohmann::json& events, const nlohmann::json& metadata);

// Appends an event to the entry's history.
void appendLogEvent(Db& db, const std::string& logId, const nlohmann::json& event);

}  // namespace quorvel::sandbox
