// The account commands: key (save, show, forget), plan and dashboard.
#include <fmt/format.h>

#include "base/trim.h"
#include "commands/builders.h"
#include "commands/common.h"
#include "keyfile/keyfile.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

// The account page named in the long help of both key save and key forget, where keys are created
// and revoked.
constexpr const char* accountPage = "https://app.quorvel.com/account";

// Keeps the raw answer bytes beside the decoded record, so that with JSON output a command can
// print exactly what the API sent instead of rebuilding it from the record.
struct FetchedAccount {
  std::string answer;
  httpapi::Account account;
};

// The account answer and its record.
[[nodiscard]] Result<FetchedAccount> fetchAccount(const httpapi::Session& session) {
  // Any error from the read or from the decode is passed on unchanged, and nothing is stored or
  // printed.
  auto answer = session.Read("/account");
  if (!answer) return fail(answer.error());
  auto decoded = decode<httpapi::AccountAnswer>(*answer);
  if (!decoded) return fail(decoded.error());
  // The answer is moved only here, after decode has finished reading it.
  return FetchedAccount{std::move(*answer), std::move(decoded->account)};
}

// The key with all but its first and last four bytes hidden; "…" alone for a key of 8 bytes or fewer.
std::string maskKey(std::string_view key) {
  // Shown only by key show. For example, the 12-byte key "abcd1234wxyz" becomes "abcd…wxyz". At 8
  // bytes or fewer, the first four and last four bytes would cover the whole key, so none of it is
  // shown.
  if (key.size() <= 8) return "…";
  return fmt::format("{}…{}", key.substr(0, 4), key.substr(key.size() - 4));
}

// The account of the key in force.
[[nodiscard]] Result<FetchedAccount> fetchAccountInForce() {
  // A key that can't be found or opened stops the command before any request is made.
  auto session = openSession();
  if (!session) return fail(session.error());
  return fetchAccount(*session);
}

std::unique_ptr<cli::Command> newKeySaveCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "save";
  cmd->shortHelp = "Check an API key and save it for later commands";
  cmd->longHelp = fmt::format(
      "Check an API key and save it for later commands.\n"
      "\n"
      "Create a key under API keys at {}, then paste it here, or pipe it in:\n"
      "  quorvel key save < key.txt\n"
      "\n"
      "QUORVEL_API_KEY, when set, is used instead of the saved key.",
      accountPage);
  cmd->args = cli::noArgs();
  cmd->action = [](cli::Command& self, const cli::Args&) -> Result<void> {
    *self.io().err << "Paste the API key: " << std::flush;
    auto secret = readSecret(self);
    if (!secret) return fail(secret.error());
    // Trimming drops the line feed that ends a pasted or piped key, along with any surrounding
    // spaces. A key of only white space therefore ends up empty and is refused.
    std::string key(trim(*secret));
    if (key.empty()) return fail("Paste a key, then press Enter.");
    // The new key is checked with a session opened from that key itself, not from the key in
    // force. It is stored only after the account read succeeds, so a key the API refuses is never
    // saved.
    auto fetched = fetchAccount(httpapi::Session::Open(key));
    if (!fetched) return fail(fetched.error());
    if (auto stored = keyfile::Store(key); !stored) return fail(Error::wrap("Couldn't save the key: ", stored.error()));
    // The email from the check tells the user whose account the saved key opens.
    textout::OK(*self.io().out, fmt::format("saved the key for {} in {}", fetched->account.Email, keyfile::Path()));
    return {};
  };
  return cmd;
}

std::unique_ptr<cli::Command> newKeyShowCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "show";
  cmd->shortHelp = "Show which key is in use, where it comes from and whose account it opens";
  cmd->args = cli::noArgs();
  cmd->action = [](cli::Command& self, const cli::Args&) -> Result<void> {
    auto fetched = fetchAccountInForce();
    if (!fetched) return fail(fetched.error());
    std::ostream& out = *self.io().out;
    // With JSON output, only the API's account answer is printed, and the key and its source are
    // left out.
    if (textout::jsonOutput) return printRaw(out, fetched->answer);
    // The key is loaded here only to show it masked, together with where it came from.
    auto inForce = keyfile::Load();
    field(out, "Key", maskKey(inForce.key));
    field(out, "From", inForce.source);
    field(out, "Account", fetched->account.Email);
    return {};
  };
  return cmd;
}

std::unique_ptr<cli::Command> newKeyForgetCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "forget";
  cmd->shortHelp = "Delete the saved key from this computer";
  cmd->longHelp = fmt::format(
      "Delete the saved key from this computer.\n"
      "\n"
      "The key itself keeps working until you revoke it under API keys at {}.",
      accountPage);
  cmd->args = cli::noArgs();
  cmd->action = [](cli::Command& self, const cli::Args&) -> Result<void> {
    // This removes only the saved copy; the long help warns that the key itself still works.
    if (auto r = keyfile::Forget(); !r) return fail(Error::wrap("Couldn't delete the key: ", r.error()));
    textout::OK(*self.io().out, "forgot the saved key");
    return {};
  };
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newKeyCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "key";
  // The key group has no action of its own, only these three subcommands.
  cmd->add(newKeySaveCmd());
  cmd->add(newKeyShowCmd());
  cmd->add(newKeyForgetCmd());
  return cmd;
}

std::unique_ptr<cli::Command> newPlanCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "plan";
  cmd->args = cli::noArgs();
  cmd->action = [](cli::Command& self, const cli::Args&) -> Result<void> {
    auto fetched = fetchAccountInForce();
    if (!fetched) return fail(fetched.error());
    std::ostream& out = *self.io().out;
    if (textout::jsonOutput) return printRaw(out, fetched->answer);
    const httpapi::Account& account = fetched->account;
    std::string title = account.Plan.Title;
    // For example, the title "Pro" with the cycle "yearly" prints as "Pro (yearly)". With no
    // cycle, the bare title is printed.
    if (!account.Plan.Cycle.empty()) title += fmt::format(" ({})", account.Plan.Cycle);
    field(out, "Plan", title);
    // An end date is shown in place of a renewal date. With neither date, no line is printed. A
    // date that isn't RFC 3339 prints as "-".
    if (!account.Subscription.EndsAt.empty()) {
      field(out, "Ends on", formatTime(account.Subscription.EndsAt, TimeForm::date));
    } else if (!account.Subscription.RenewsAt.empty()) {
      field(out, "Renews on", formatTime(account.Subscription.RenewsAt, TimeForm::date));
    }
    field(out, "Account", account.Email);
    // A blank line sets the plan's limits apart from the lines about the account.
    out << "\n";
    const httpapi::PlanLimits& limits = account.Plan.Limits;
    // Each limit carries a suffix naming its unit or period; domains have none.
    field(out, "Domains", limitText(limits.Domains, ""));
    field(out, "Aliases", limitText(limits.AliasesPerDomain, " per domain"));
    field(out, "Rules", limitText(limits.RulesPerDomain, " per domain"));
    field(out, "Forwarded", limitText(limits.ForwardsAMonth, " a month"));
    field(out, "Sent", limitText(limits.SendsAMonth, " a month"));
    field(out, "Log history", limitText(limits.LogDays, " days"));
    return {};
  };
  return cmd;
}

std::unique_ptr<cli::Command> newDashboardCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "dashboard";
  cmd->longHelp =
      "Print a link that opens the dashboard signed in.\n"
      "\n"
      "The link works once and expires soon after. With two-step sign-in on, the dashboard still asks for your code.";
  cmd->args = cli::noArgs();
  cmd->action = [](cli::Command& self, const cli::Args&) -> Result<void> {
    auto session = openSession();
    if (!session) return fail(session.error());
    // Each run asks for a link with a POST, so each run gets a link of its own.
    auto answer = session->Write("POST", "/account/sign-in-links");
    if (!answer) return fail(answer.error());
    std::ostream& out = *self.io().out;
    // With JSON output, the answer is printed before any decoding.
    if (textout::jsonOutput) return printRaw(out, *answer);
    auto link = decode<httpapi::SignInLink>(*answer);
    if (!link) return fail(link.error());
    // The expiry prints as, for example, "17:05 on 2026-12-16".
    out << fmt::format("This link works once, until {}:\n  {}\n", formatTime(link->ExpiresAt, TimeForm::minuteOnDate),
                       textout::safe(link->URL));
    return {};
  };
  return cmd;
}

}  // namespace quorvel::commands
