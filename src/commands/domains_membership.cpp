// quorvel connect, settings and disconnect: adding, configuring and removing a domain.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/builders.h"
#include "commands/common.h"
#include "commands/domains.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

// Written by the parser through the flags bound in newConnectCmd and kept alive by the command
// through cmd->options.
struct ConnectOptions {
  std::string notifyTo;
  std::string recordDomain;
  bool noCatchAll = false;
};

// backupMX holds the raw on/off text; settingsChange turns it into a bool only when the flag was
// given.
struct SettingsOptions {
  std::string notifyTo;
  std::string recordDomain;
  std::string backupMX;
};

struct DisconnectOptions {
  bool yes = false;
};

[[nodiscard]] Result<void> runConnect(cli::Command& cmd, const ConnectOptions& opts, const std::string& domain) {
  auto session = openSession();
  if (!session) return fail(session.error());
  // noCatchAll comes from whether the flag was given on this run, not from the bound field.
  ConnectRequest request{opts.notifyTo, opts.recordDomain, cmd.changed("no-catch-all")};
  auto answer = connectDomain(*session, domain, request);
  if (!answer) return fail(answer.error());
  std::ostream& out = *cmd.io().out;
  // In JSON mode only the connect answer is printed and the DNS check isn't run.
  if (textout::jsonOutput) return printRaw(out, *answer);
  textout::OK(out, fmt::format("connected {}", domain));
  // The domain is already connected here; a failed check returns its error after "connected" has
  // been printed.
  auto checked = checkDNS(*session, domain);
  if (!checked) return fail(checked.error());
  out << "\nAdd these records at your DNS provider:\n";
  printDNSCheck(out, domain, checked->check);
  return {};
}

// The change the flags ask for; a bad --backup-mx value is an error.
[[nodiscard]] Result<SettingsChange> settingsChange(const cli::Command& cmd, const SettingsOptions& opts) {
  SettingsChange change;
  // changed(), not emptiness, decides: --notify-to "" is given and sends an empty text, while
  // leaving the flag out sends nothing for that key.
  if (cmd.changed("notify-to")) change.noticesTo = opts.notifyTo;
  if (cmd.changed("record-domain")) change.brandedDNS = opts.recordDomain;
  if (cmd.changed("backup-mx")) {
    // The flag name passed in shows in the error, so any other value gives "--backup-mx takes on
    // or off, not ..." with the value quoted.
    auto allow = onOff("--backup-mx", opts.backupMX);
    if (!allow) return fail(allow.error());
    change.allowBackupMX = *allow;
  }
  return change;
}

[[nodiscard]] Result<void> printSettings(std::ostream& out, std::string_view answer) {
  auto decoded = decode<httpapi::DomainAnswer>(answer);
  if (!decoded) return fail(decoded.error());
  const httpapi::Domain& d = decoded->domain;
  field(out, "Domain", d.Name);
  field(out, "Connected", formatTime(d.CreatedAt, TimeForm::date));
  field(out, "Forwarding", readiness(d.ReceivingReady));
  field(out, "Sending", readiness(d.SendingReady));
  field(out, "Notices to", textOrDash(d.NoticesTo));
  field(out, "Record domain", textOrDash(d.BrandedDNS));
  field(out, "Backup MX", d.AllowBackupMX ? "on" : "off");
  // The Note line appears only for a domain that is blocked, frozen or has a removal date.
  if (auto note = domainNote(d); !note.empty()) field(out, "Note", note);
  return {};
}

[[nodiscard]] Result<void> runSettings(cli::Command& cmd, const SettingsOptions& opts, const std::string& domain) {
  auto session = openSession();
  if (!session) return fail(session.error());
  auto change = settingsChange(cmd, opts);
  if (!change) return fail(change.error());
  auto answer = domainSettings(*session, domain, *change);
  if (!answer) return fail(answer.error());
  std::ostream& out = *cmd.io().out;
  if (textout::jsonOutput) return printRaw(out, *answer);
  // After a change, text mode shows only a confirmation and not the PUT answer; the settings table
  // is printed only for the plain GET.
  if (!change->empty()) {
    textout::OK(out, fmt::format("saved the settings of {}", domain));
    return {};
  }
  return printSettings(out, *answer);
}

[[nodiscard]] Result<void> runDisconnect(cli::Command& cmd, const DisconnectOptions& opts, const std::string& domain) {
  auto session = openSession();
  if (!session) return fail(session.error());
  // Confirmation comes before the DELETE, so a refused or failed confirmation returns with the
  // domain still connected.
  if (auto confirmed = confirm(cmd, domain, opts.yes); !confirmed) return confirmed;
  if (auto removed = disconnectDomain(*session, domain); !removed) return removed;
  textout::OK(*cmd.io().out, fmt::format("disconnected {}. We no longer forward its email.", domain));
  return {};
}

}  // namespace

Result<std::string> connectDomain(const httpapi::Session& session, std::string_view domain,
                                  const ConnectRequest& request) {
  // The domain key is always sent; each other key only under its own condition.
  nlohmann::json body = {{"domain", domain}};
  if (!request.noticesTo.empty()) body["notices_to"] = request.noticesTo;
  if (!request.brandedDNS.empty()) body["branded_dns"] = request.brandedDNS;
  // catch_all is never sent as true; without --no-catch-all the key is left out.
  if (request.noCatchAll) body["catch_all"] = false;
  return session.Write("POST", "/domains", body);
}

Result<std::string> domainSettings(const httpapi::Session& session, std::string_view domain,
                                   const SettingsChange& change) {
  std::string path = httpapi::domainPath(domain);
  // No change means a read, so settings without flags shows the domain without writing anything.
  if (change.empty()) return session.Read(path);
  // An explicit object, so the keys added below form a JSON object.
  nlohmann::json body = nlohmann::json::object();
  if (change.noticesTo) body["notices_to"] = *change.noticesTo;
  if (change.brandedDNS) body["branded_dns"] = *change.brandedDNS;
  if (change.allowBackupMX) body["allow_backup_mx"] = *change.allowBackupMX;
  return session.Write("PUT", path, body);
}

Result<void> disconnectDomain(const httpapi::Session& session, std::string_view domain) {
  auto answer = session.Write("DELETE", httpapi::domainPath(domain));
  // Only the request's success matters; the answer's bytes are dropped.
  if (!answer) return fail(answer.error());
  return {};
}

std::unique_ptr<cli::Command> newConnectCmd() {
  // The flags below write through pointers into *opts, and the action captures the same shared
  // pointer, so parsing and running see one record.
  auto opts = std::make_shared<ConnectOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "connect <domain>";
  cmd->example =
      "  quorvel connect example.com\n"
      "  quorvel connect example.org --notify-to postmaster@example.org --no-catch-all";
  cmd->args = cli::exactArgs(1);
  cmd->text("notify-to", 0, "", "send this domain's notices to this address instead of yours", &opts->notifyTo);
  cmd->text("record-domain", 0, "", "name your DNS records after this domain of yours (paid plans)",
            &opts->recordDomain);
  cmd->boolean("no-catch-all", 0, "start without a catch-all alias", &opts->noCatchAll);
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runConnect(self, *opts, args[0]); };
  // Ties the options' lifetime to the command, which holds the pointers the flags were bound to.
  cmd->options = opts;
  return cmd;
}

std::unique_ptr<cli::Command> newSettingsCmd() {
  auto opts = std::make_shared<SettingsOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "settings <domain>";
  cmd->example =
      "  quorvel settings example.com\n"
      "  quorvel settings example.com --notify-to postmaster@example.com --backup-mx on";
  cmd->args = cli::exactArgs(1);
  cmd->markDomainArg(0);
  cmd->text("notify-to", 0, "", "where this domain's notices go", &opts->notifyTo);
  cmd->text("record-domain", 0, "", "your domain to name the DNS records after (paid plans)", &opts->recordDomain);
  // oneOf limits the accepted texts at parse time; onOff checks them again when the change is
  // built.
  cmd->text("backup-mx", 0, "", "on lets MX records other than ours stay (on|off)", &opts->backupMX)
      .oneOf({"on", "off"});
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runSettings(self, *opts, args[0]); };
  cmd->options = opts;
  return cmd;
}

std::unique_ptr<cli::Command> newDisconnectCmd() {
  auto opts = std::make_shared<DisconnectOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "disconnect <domain>";
  cmd->args = cli::exactArgs(1);
  cmd->markDomainArg(0);
  // Without --yes, runDisconnect's confirm asks for the domain to be typed before anything is
  // deleted.
  cmd->boolean("yes", 0, "skip typing the domain to confirm", &opts->yes);
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runDisconnect(self, *opts, args[0]); };
  cmd->options = opts;
  return cmd;
}

}  // namespace quorvel::commands
