// The activity log of a domain: the paths of its two requests (shared with the tool server), the words the list
// shows for an entry, and one entry in full.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "httpapi/records.h"

namespace quorvel::commands {

// "/domains/{domain}/logs?limit=N" and "&query=find" when find is not empty. count is sent as it is; the API
// holds it to its own bounds.
std::string latestLogsPath(std::string_view domain, std::string_view find, int64_t count);

// "/domains/{domain}/logs/{log id}", each written as one escaped path segment.
std::string logEntryPath(std::string_view domain, std::string_view logID);

// The status of the entry's last event in lower case, or "-" when it has no events.
std::string latestStatus(const httpapi::LogEntry& entry);

// Where the email went: the destination when it was forwarded, else the recipient.
std::string deliveredTo(const httpapi::LogEntry& entry);

// The alias a forwarded email came through, or "" when it was not forwarded.
std::string viaAlias(const httpapi::LogEntry& entry);

// The subject as the list shows it: whole up to 40 code points, else its first 39 and "…".
std::string listedSubject(std::string_view subject);

// One entry in full: its label lines, an empty line, then the table of its delivery events.
void printLogEntry(std::ostream& out, const httpapi::LogEntry& entry);

}  // namespace quorvel::commands
