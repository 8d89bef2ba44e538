// The DNS check: the request, its report, and quorvel dns.
#include <fmt/format.h>

#include <map>

#include "commands/builders.h"
#include "commands/common.h"
#include "commands/domains.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

// What an SPF problem code means, as a sentence that follows the record's type and host.
const std::map<std::string, std::string, std::less<>>& spfProblems() {
  // Built once, on the first call, and shared by every later call; a problem code not listed here
  // gets no SPF sentence in the report.
  static const std::map<std::string, std::string, std::less<>> sentences = {
      {"spf_several_records", "has more than one SPF record. Merge them into the one above."},
      {"spf_invalid", "has an SPF record that isn't valid."},
      {"spf_lookup_failed", "has an SPF record we couldn't look up."},
      {"spf_check_failed", "has an SPF record we couldn't check."},
  };
  return sentences;
}

std::string provider(const httpapi::DNSCheck& check) {
  // An empty DNSHost falls back to the generic words, so the status and guide lines always name
  // someone to go to.
  return check.DNSHost.empty() ? "your DNS provider" : check.DNSHost;
}

}  // namespace

Result<CheckedDNS> checkDNS(const httpapi::Session& session, std::string_view domain) {
  auto answer = session.Write("POST", httpapi::domainPath(domain) + "/dns-check");
  if (!answer) return fail(answer.error());
  // The answer is decoded before it is moved into the result, so the raw bytes are still intact
  // when they are kept for JSON output.
  auto decoded = decode<httpapi::DNSCheckAnswer>(*answer);
  if (!decoded) return fail(decoded.error());
  return CheckedDNS{std::move(*answer), std::move(decoded->dns_check)};
}

void printDNSRecords(std::ostream& out, std::string_view title, const std::vector<httpapi::DNSRecord>& records,
                     const std::vector<httpapi::DNSRecord>& recommended) {
  out << title << "\n";
  auto grid = textout::Columns(out, {"RESULT", "TYPE", "HOST", "VALUE"});
  std::vector<std::string> notes;
  auto add = [&](const httpapi::DNSRecord& record, const char* unmetWord) {
    // A passing record shows "found"; a failing one shows the word its section passes in,
    // "missing" for required records or "recommended" for the others.
    std::string result = record.Passing ? "found" : unmetWord;
    // One row per required value: a record with two values takes two rows, and one with none shows
    // no row but can still add a note.
    for (const auto& value : record.Required) grid.Row({result, record.Type, record.Host, value});
    auto problem = spfProblems().find(record.Problem);
    // A known SPF problem is tested first and outranks the current-value note, so each record adds
    // at most one note.
    if (problem != spfProblems().end()) {
      notes.push_back(fmt::format("{} {} {}", record.Type, record.Host, problem->second));
    } else if (!record.Passing && !record.Current.empty()) {
      // Current values are joined with " and ", e.g. an MX record holding a.example and b.example
      // gives "has a.example and b.example now.".
      notes.push_back(fmt::format("{} {} has {} now. Replace it with the value above.", record.Type, record.Host,
                                  fmt::join(record.Current, " and ")));
    }
  };
  for (const auto& record : records) add(record, "missing");
  for (const auto& record : recommended) add(record, "recommended");
  // The table is flushed before the notes are written, so every note appears below the whole
  // table.
  grid.Flush();
  for (const auto& note : notes) out << textout::safe(note) << "\n";
}

void printDNSCheck(std::ostream& out, std::string_view domain, const httpapi::DNSCheck& check) {
  // MX and SPF are the forwarding section's required records with nothing recommended; the sending
  // section lists every DKIM record as required and DMARC only as recommended.
  printDNSRecords(out, "Forwarding records", {check.MX, check.SPF}, {});
  out << "\n";
  printDNSRecords(out, "Sending records", check.DKIM, {check.DMARC});
  out << "\n";
  std::string status;
  // A lookup error outranks readiness: even a ready domain shows the unfinished lookup instead of
  // "Forwarding is active.".
  if (!check.LookupError.empty()) {
    status = "The DNS lookup didn't finish: " + check.LookupError;
  } else if (check.ReceivingReady) {
    status = "Forwarding is active.";
  } else {
    status = fmt::format("Forwarding isn't active yet. Add the missing records at {}, then run `quorvel dns {}` again.",
                         provider(check), domain);
  }
  out << textout::safe(status) << "\n";
  if (!check.DNSHostGuide.empty()) {
    out << textout::safe(fmt::format("Guide for {}: {}", provider(check), check.DNSHostGuide)) << "\n";
  }
}

std::unique_ptr<cli::Command> newDNSCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "dns <domain>";
  cmd->longHelp =
      "Check a domain's DNS records now and show which are still missing.\n"
      "\n"
      "The domain starts forwarding as soon as the check finds its forwarding records.";
  cmd->example = "  quorvel dns example.com";
  cmd->args = cli::exactArgs(1);
  cmd->markDomainArg(0);
  cmd->action = [](cli::Command& self, const cli::Args& args) -> Result<void> {
    auto session = openSession();
    if (!session) return fail(session.error());
    auto checked = checkDNS(*session, args[0]);
    if (!checked) return fail(checked.error());
    std::ostream& out = *self.io().out;
    // JSON mode prints the service's own bytes, but checkDNS has already decoded them, so an
    // undecodable answer fails here in JSON mode too.
    if (textout::jsonOutput) return printRaw(out, checked->answer);
    printDNSCheck(out, args[0], checked->check);
    return {};
  };
  return cmd;
}

}  // namespace quorvel::commands
