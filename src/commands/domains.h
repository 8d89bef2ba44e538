// Domain operations shared by the domain commands and the tool server: list filters, counts, state words, the
// DNS check and its report, and connecting, configuring and disconnecting a domain.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "httpapi/records.h"
#include "httpapi/session.h"

namespace quorvel::commands {

// A query holding "query" = find when find is not empty; empty otherwise.
httpapi::Query searchFilter(std::string_view find);

// searchFilter(find), with "receiving_ready" = "false" when needsDNS is set.
httpapi::Query domainFilters(std::string_view find, bool needsDNS);

// The "total" of a count answer; 0 when there is no answer or it is not the expected JSON.
int64_t countFrom(const Result<std::string>& answer);

// "active" or "not active".
std::string readiness(bool ready);

// The words that apply of "blocked", "frozen" and "removal on DATE", joined by ", "; empty when none.
std::string domainNote(const httpapi::Domain& domain);

struct CheckedDNS {
  std::string answer;     // the raw answer, kept for JSON output
  httpapi::DNSCheck check;
};

// Asks the service to check the domain's DNS now. A decoding failure is an error, in every output mode.
[[nodiscard]] Result<CheckedDNS> checkDNS(const httpapi::Session& session, std::string_view domain);

// The whole DNS report: forwarding records, sending records, the status line and the provider's guide.
void printDNSCheck(std::ostream& out, std::string_view domain, const httpapi::DNSCheck& check);

// One section of the report: the title, the records' table, then one note per record that needs one.
void printDNSRecords(std::ostream& out, std::string_view title, const std::vector<httpapi::DNSRecord>& records,
                     const std::vector<httpapi::DNSRecord>& recommended);

// What connecting a domain sends besides the domain: the texts only when not empty, catch_all false only when
// noCatchAll is set.
struct ConnectRequest {
  std::string noticesTo;
  std::string brandedDNS;
  bool noCatchAll = false;
};

// POST /domains; the answer's bytes.
[[nodiscard]] Result<std::string> connectDomain(const httpapi::Session& session, std::string_view domain,
                                                const ConnectRequest& request);

// A domain's settings to change; each key is sent only when given (an empty text counts).
struct SettingsChange {
  std::optional<std::string> noticesTo;
  std::optional<std::string> brandedDNS;
  std::optional<bool> allowBackupMX;

  bool empty() const { return !noticesTo && !brandedDNS && !allowBackupMX; }
};

// With nothing to change, GET of the domain; otherwise PUT of the change. The answer's bytes.
[[nodiscard]] Result<std::string> domainSettings(const httpapi::Session& session, std::string_view domain,
                                                 const SettingsChange& change);

// DELETE of the domain; the answer is not read.
[[nodiscard]] Result<void> disconnectDomain(const httpapi::Session& session, std::string_view domain);

// true for exactly "on", false for exactly "off"; otherwise "%s takes on or off, not %q.".
[[nodiscard]] Result<bool> onOff(std::string_view flagName, std::string_view value);

}  // namespace quorvel::commands
