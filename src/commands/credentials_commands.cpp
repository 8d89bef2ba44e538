// quorvel credentials show, new, edit and revoke: a domain's SMTP credentials.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/builders.h"
#include "commands/common.h"
#include "commands/credentials.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

// Flag values for new. The flag definitions write into these fields through pointers, so the
// object must outlive parsing and the action that reads it.
struct NewOptions {
  std::vector<std::string> sendsAs;
  std::string expires;
  bool passwordStdin = false;
};

// Flag values for edit. An empty expires means the flag was left out, and the text "never" clears
// the expiry.
struct EditOptions {
  std::vector<std::string> sendsAs;
  std::string expires;
  bool newPassword = false;
};

struct RevokeOptions {
  bool yes = false;
};

// JSON mode prints the API's raw items through printList without decoding them. Text mode decodes
// each credential into a table row.
[[nodiscard]] Result<void> runShow(cli::Command& cmd, const std::string& domain) {
  auto session = openSession();
  if (!session) return fail(session.error());
  std::ostream& out = *cmd.io().out;
  if (textout::jsonOutput) return printList(out, *session, credentialsPath(domain), {});
  auto credentials = readEach<httpapi::Credential>(*session, credentialsPath(domain));
  if (!credentials) return fail(credentials.error());
  // An empty list prints a hint naming the command that creates a credential, instead of a table
  // with only a header.
  if (credentials->empty()) {
    out << textout::safe(fmt::format("No SMTP credentials. Create one with: quorvel credentials new {} <username>", domain))
        << "\n";
    return {};
  }
  auto grid = textout::Columns(out, {"USERNAME", "SENDS AS", "EXPIRES", "CREATED", "SENT THIS MONTH"});
  for (const auto& c : *credentials) {
    // A credential without an expiry shows "never". Both dates use the date-only form of
    // formatTime.
    grid.Row({c.Username, sendsAsText(c.SendsAs, domain),
              c.ExpiresAt.empty() ? "never" : formatTime(c.ExpiresAt, TimeForm::date),
              formatTime(c.CreatedAt, TimeForm::date), std::to_string(c.SentThisMonth)});
  }
  grid.Flush();
  return {};
}

[[nodiscard]] Result<void> runNew(cli::Command& cmd, const NewOptions& opts, const std::string& domain,
                                  const std::string& username) {
  auto session = openSession();
  if (!session) return fail(session.error());
  // Without --sends-as, the credential sends only as username@domain. Names without @ are
  // completed with the domain.
  const std::vector<std::string> names = opts.sendsAs.empty() ? std::vector<std::string>{username} : opts.sendsAs;
  nlohmann::json body = {{"username", username}, {"sends_as", fullAddresses(names, domain)}};
  // The date is checked before the password is read, so a bad date fails without consuming stdin
  // or showing a prompt.
  if (!opts.expires.empty()) {
    auto expiry = endOfDay(opts.expires);
    if (!expiry) return fail(expiry.error());
    body["expires_at"] = *expiry;
  }
  std::string shown;  // the password to print once; empty when the user chose it
  // A generated password is copied into shown before it is moved into the body, since the move
  // would leave it empty.
  if (opts.passwordStdin) {
    auto secret = readSecret(cmd);
    if (!secret) return fail(secret.error());
    body["password"] = std::move(*secret);
  } else {
    auto generated = generatePassword();
    if (!generated) return fail(generated.error());
    shown = *generated;
    body["password"] = std::move(*generated);
  }
  auto answer = session->Write("POST", credentialsPath(domain), body);
  if (!answer) return fail(answer.error());
  return printCredentialAnswer(*cmd.io().out, *answer, shown, fmt::format("created {}@{}", username, domain));
}

[[nodiscard]] Result<void> runEdit(cli::Command& cmd, const EditOptions& opts, const std::string& domain,
                                   const std::string& username) {
  auto session = openSession();
  if (!session) return fail(session.error());
  nlohmann::json body = nlohmann::json::object();
  // changed tells an absent --sends-as apart from a given one, so the addresses are replaced only
  // when the flag was passed.
  if (cmd.changed("sends-as")) body["sends_as"] = fullAddresses(opts.sendsAs, domain);
  // The literal "never" sends a JSON null to clear the expiry. Any other non-empty text must be a
  // valid date.
  if (opts.expires == "never") {
    body["expires_at"] = nullptr;
  } else if (!opts.expires.empty()) {
    auto expiry = endOfDay(opts.expires);
    if (!expiry) return fail(expiry.error());
    body["expires_at"] = *expiry;
  }
  std::string shown;
  if (opts.newPassword) {
    auto generated = generatePassword();
    if (!generated) return fail(generated.error());
    shown = *generated;
    body["password"] = std::move(*generated);
  }
  // A call with no flags is rejected before the credential lookup, so it makes no API request.
  if (body.empty()) return fail("Nothing to change. Pass a flag, such as --expires; see quorvel credentials edit --help.");
  // The lookup lists the domain's credentials to turn the user name into an ID path. An unknown
  // name fails here, and a password generated above is then never sent.
  auto path = credentialPath(*session, domain, username);
  if (!path) return fail(path.error());
  auto answer = session->Write("PATCH", *path, body);
  if (!answer) return fail(answer.error());
  return printCredentialAnswer(*cmd.io().out, *answer, shown, fmt::format("saved {}@{}", username, domain));
}

[[nodiscard]] Result<void> runRevoke(cli::Command& cmd, const RevokeOptions& opts, const std::string& domain,
                                     const std::string& username) {
  auto session = openSession();
  if (!session) return fail(session.error());
  // The credential is looked up before the prompt, so an unknown user name fails without asking
  // the user to type it.
  auto path = credentialPath(*session, domain, username);
  if (!path) return fail(path.error());
  // The user name is the word the user must type back, and --yes skips the prompt.
  if (auto confirmed = confirm(cmd, username, opts.yes); !confirmed) return confirmed;
  auto answer = session->Write("DELETE", *path);
  if (!answer) return fail(answer.error());
  textout::OK(*cmd.io().out, fmt::format("revoked {}@{}", username, domain));
  return {};
}

std::unique_ptr<cli::Command> newCredentialsShowCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "show <domain>";
  cmd->shortHelp = "List a domain's SMTP credentials";
  cmd->example = "  quorvel credentials show example.com";
  cmd->args = cli::exactArgs(1);
  cmd->markDomainArg(0);
  // exactArgs(1) guarantees that args[0], the domain, exists.
  cmd->action = [](cli::Command& self, const cli::Args& args) { return runShow(self, args[0]); };
  return cmd;
}

std::unique_ptr<cli::Command> newCredentialsNewCmd() {
  // The options object is shared by the action's capture and cmd->options, which keeps the flag
  // targets alive as long as the command.
  auto opts = std::make_shared<NewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "new <domain> <username>";
  cmd->shortHelp = "Create an SMTP credential and print its password once";
  cmd->longHelp =
      "Create an SMTP credential and print its password once.\n"
      "\n"
      "Without --sends-as it sends only as <username>@<domain>. The command prints the password it generates once.\n"
      "With --password-stdin you choose the password instead (15 characters or more), and the command never prints "
      "it.";
  cmd->example =
      "  quorvel credentials new example.com ada\n"
      "  quorvel credentials new example.org orders --sends-as orders --sends-as help --expires 2026-12-31";
  cmd->args = cli::exactArgs(2);
  cmd->markDomainArg(0);
  cmd->textList("sends-as", 0, "only send as this address or name on the domain; repeat for multiple", &opts->sendsAs);
  cmd->text("expires", 0, "", "stop working after this day (YYYY-MM-DD)", &opts->expires);
  cmd->boolean("password-stdin", 0, "read the password from stdin instead of generating one", &opts->passwordStdin);
  // exactArgs(2) guarantees that args[0] is the domain and args[1] is the user name.
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runNew(self, *opts, args[0], args[1]); };
  cmd->options = opts;
  return cmd;
}

std::unique_ptr<cli::Command> newCredentialsEditCmd() {
  auto opts = std::make_shared<EditOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "edit <domain> <username>";
  cmd->shortHelp = "Change the addresses, expiry or password of an SMTP credential";
  cmd->example =
      "  quorvel credentials edit example.com orders --sends-as orders --sends-as help\n"
      "  quorvel credentials edit example.com orders --expires never\n"
      "  quorvel credentials edit example.com ada --new-password";
  cmd->args = cli::exactArgs(2);
  cmd->markDomainArg(0);
  cmd->textList("sends-as", 0, "send only as these addresses; repeat for multiple", &opts->sendsAs);
  cmd->text("expires", 0, "", "stop working after this day (YYYY-MM-DD), or never", &opts->expires);
  cmd->boolean("new-password", 0, "replace the password with a new generated one", &opts->newPassword);
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runEdit(self, *opts, args[0], args[1]); };
  cmd->options = opts;
  return cmd;
}

std::unique_ptr<cli::Command> newCredentialsRevokeCmd() {
  auto opts = std::make_shared<RevokeOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "revoke <domain> <username>";
  cmd->shortHelp = "Delete an SMTP credential; our SMTP server refuses it from then on";
  cmd->args = cli::exactArgs(2);
  cmd->markDomainArg(0);
  cmd->boolean("yes", 0, "skip typing the username to confirm", &opts->yes);
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runRevoke(self, *opts, args[0], args[1]); };
  cmd->options = opts;
  return cmd;
}

}  // namespace

// No action is set here; the command only groups the four subcommands added below.
std::unique_ptr<cli::Command> newCredentialsCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "credentials";
  cmd->longHelp =
      "Create, change and revoke the SMTP credentials that send from a domain.\n"
      "\n"
      "A credential signs in to our SMTP server as <username>@<domain>. It sends only as the addresses you list, "
      "until its\n"
      "expiry date if it has one. Sending is part of paid plans.";
  cmd->add(newCredentialsShowCmd());
  cmd->add(newCredentialsNewCmd());
  cmd->add(newCredentialsEditCmd());
  cmd->add(newCredentialsRevokeCmd());
  return cmd;
}

}  // namespace quorvel::commands
