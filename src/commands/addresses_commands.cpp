// quorvel addresses: show, new, edit, pause, resume and destroy a domain's aliases. Each action turns its flags
// into plain values, calls the shared alias operations and prints their result.
#include <fmt/format.h>

#include "commands/addresses.h"
#include "commands/builders.h"
#include "commands/common.h"
#include "commands/domains.h"
#include "rawjson/rawjson.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

// Each options record holds the targets its command's flags write into. They are kept alive by the
// command's options pointer.
struct ShowOptions {
  std::string find;
};

struct NewOptions {
  bool importantOnly = false;
};

struct EditOptions {
  std::vector<std::string> to;
  bool importantOnly = false;
  bool replyFromAlias = false;
};

struct PauseOptions {
  std::string mode;
};

struct DestroyOptions {
  bool yes = false;
};

// Sends the change set to the alias, then prints the API's answer (JSON mode) or "OK: " and okText.
Result<void> changeAlias(cli::Command& cmd, std::string_view address, const ChangeSet& changes,
                         std::string_view okText) {
  // The session is opened here, so each change opens its own session before the alias lookup.
  auto session = openSession();
  if (!session) return fail(session.error());
  auto answer = writeAliasChanges(*session, address, changes);
  if (!answer) return fail(answer.error());
  std::ostream& out = *cmd.io().out;
  // In JSON mode the API's answer is printed instead of the OK line.
  if (textout::jsonOutput) return printRaw(out, *answer);
  textout::OK(out, okText);
  return {};
}

Result<void> runShow(cli::Command& cmd, const ShowOptions& opts, const std::string& domain) {
  auto session = openSession();
  if (!session) return fail(session.error());
  std::string path = aliasesPath(domain);
  std::ostream& out = *cmd.io().out;
  // JSON mode prints the raw listing, using the same name filter as the table.
  if (textout::jsonOutput) return printList(out, *session, path, searchFilter(opts.find));
  // Each page is decoded into rows while the next one is on its way; the grid keeps them until every page has
  // come, so a failure halfway prints nothing.
  auto grid = textout::Columns(out, {"ADDRESS", "DESTINATIONS", "STATE", "OPTIONS"});
  bool any = false;
  // alias, address and destinations are overwritten for each item rather than rebuilt.
  // decodeListItem fills alias again each time.
  httpapi::Alias alias;
  std::string address, destinations;  // reused from row to row
  auto read = session->ReadPages(path, searchFilter(opts.find), [&](const httpapi::Session::ListPage& page) -> Result<void> {
    for (const rawjson::ItemView& item : page.items) {
      if (auto decoded = httpapi::decodeListItem(item, alias); !decoded) {
        return fail(Error::wrap("could not decode the API's answer: ", decoded.error()));
      }
      // The address shown is the alias name and "@" and the domain as the user typed it.
      address.assign(alias.Alias).append("@").append(domain);
      destinations.clear();
      appendDestinations(destinations, alias.Destinations);
      std::string_view options = aliasOptions(alias);
      // An alias with neither option switched on shows "-" in OPTIONS.
      grid.Row({address, destinations, aliasState(alias), options.empty() ? "-" : options});
      // any is set so that "No aliases" prints only when every page was empty.
      any = true;
    }
    return {};
  });
  // A failure from reading or from decoding an item returns before Flush, so none of the collected
  // rows is printed.
  if (!read) return fail(read.error());
  if (!any) {
    out << fmt::format("No aliases. Create one with: quorvel addresses new hello@{} <destination>\n", domain);
    return {};
  }
  grid.Flush();
  return {};
}

Result<void> runNew(cli::Command& cmd, const NewOptions& opts, const cli::Args& args) {
  auto session = openSession();
  if (!session) return fail(session.error());
  const std::string& address = args[0];
  // The destination words are every argument after the address; minimumArgs(2) ensures there is at
  // least one.
  std::vector<std::string> words(args.begin() + 1, args.end());
  auto answer = createAlias(*session, address, words, opts.importantOnly);
  if (!answer) return fail(answer.error());
  std::ostream& out = *cmd.io().out;
  if (textout::jsonOutput) return printRaw(out, *answer);
  // The OK line parses the words again, exactly as createAlias did, to list the destinations that
  // were sent.
  textout::OK(out, fmt::format("{} forwards to {}", address, describeDestinations(parseDestinations(words))));
  return {};
}

Result<void> runEdit(cli::Command& cmd, const EditOptions& opts, const std::string& address) {
  AliasEdit edit;
  // The check is whether each flag was given, not what its value is. So "--important-only=false"
  // sends false, while leaving the flag out changes nothing.
  if (cmd.changed("to")) edit.destinations = opts.to;
  if (cmd.changed("important-only")) edit.importantOnly = opts.importantOnly;
  if (cmd.changed("reply-from-alias")) edit.replyFromAlias = opts.replyFromAlias;
  ChangeSet changes = aliasEditChanges(edit);
  // With no flag given, the command fails before any session is opened.
  if (changes.empty()) return fail("Nothing to change. Pass a flag, such as --to; see quorvel addresses edit --help.");
  return changeAlias(cmd, address, changes, "saved " + address);
}

Result<void> runPause(cli::Command& cmd, const PauseOptions& opts, const std::string& address) {
  auto changes = pauseChanges(opts.mode);
  if (!changes) return fail(changes.error());
  // findPauseMode cannot return null here, because pauseChanges has just accepted the same word.
  std::string okText = fmt::format("paused {}. {}", address, findPauseMode(opts.mode)->outcome);
  return changeAlias(cmd, address, *changes, okText);
}

Result<void> runResume(cli::Command& cmd, const std::string& address) {
  // Resuming sends only "enabled": true; paused_handling is left unchanged.
  return changeAlias(cmd, address, ChangeSet{{"enabled", true}}, address + " forwards again.");
}

Result<void> runDestroy(cli::Command& cmd, const DestroyOptions& opts, const std::string& address) {
  auto session = openSession();
  if (!session) return fail(session.error());
  // The alias is looked up before confirming, so an unknown address fails before the user is asked
  // anything.
  auto path = aliasPath(*session, address);
  if (!path) return fail(path.error());
  // When confirmation does not go through, its result is returned unchanged and nothing is
  // deleted.
  if (auto confirmed = confirm(cmd, address, opts.yes); !confirmed) return confirmed;
  if (auto deleted = session->Write("DELETE", *path); !deleted) return fail(deleted.error());
  textout::OK(*cmd.io().out, fmt::format("deleted {}", address));
  return {};
}

std::unique_ptr<cli::Command> newAddressesShowCmd() {
  auto opts = std::make_shared<ShowOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "show <domain>";
  cmd->shortHelp = "List a domain's aliases, where each forwards and whether it is paused";
  cmd->example = "  quorvel addresses show example.com";
  cmd->args = cli::exactArgs(1);
  // Marks the first argument as a domain for shell completion.
  cmd->markDomainArg(0);
  cmd->text("find", 0, "", "only aliases whose name contains this text", &opts->find);
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runShow(self, *opts, args[0]); };
  cmd->options = opts;
  return cmd;
}

std::unique_ptr<cli::Command> newAddressesNewCmd() {
  auto opts = std::make_shared<NewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "new <address> <destination>...";
  cmd->shortHelp = "Create an alias that forwards to one or more destinations";
  cmd->longHelp =
      "Create an alias that forwards to one or more destinations.\n"
      "\n"
      "A destination is an email address, or an https:// URL that gets each email as a webhook.";
  cmd->example =
      "  quorvel addresses new hello@example.com you@example.net\n"
      "  quorvel addresses new \"*@example.com\" you@example.net team@example.org\n"
      "  quorvel addresses new orders@example.com https://hooks.example.net/email --important-only";
  cmd->args = cli::minimumArgs(2);
  cmd->boolean("important-only", 0, "keep only important email, dropping newsletters and promotions",
               &opts->importantOnly);
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runNew(self, *opts, args); };
  cmd->options = opts;
  return cmd;
}

std::unique_ptr<cli::Command> newAddressesEditCmd() {
  auto opts = std::make_shared<EditOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "edit <address>";
  cmd->shortHelp = "Change an alias's destinations or options";
  cmd->example =
      "  quorvel addresses edit hello@example.com --to you@example.net --to team@example.org\n"
      "  quorvel addresses edit hello@example.com --important-only=false";
  cmd->args = cli::exactArgs(1);
  // Each --to appends one whole destination, and the list replaces the alias's current
  // destinations.
  cmd->textList("to", 0, "forward to this destination instead; repeat for multiple", &opts->to);
  cmd->boolean("important-only", 0, "keep only important email", &opts->importantOnly);
  cmd->boolean("reply-from-alias", 0, "let replies go out from this alias (plans with sending)",
               &opts->replyFromAlias);
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runEdit(self, *opts, args[0]); };
  cmd->options = opts;
  return cmd;
}

std::unique_ptr<cli::Command> newAddressesPauseCmd() {
  auto opts = std::make_shared<PauseOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "pause <address>";
  cmd->shortHelp = "Stop an alias forwarding until you resume it";
  cmd->longHelp =
      "Stop an alias forwarding until you resume it. --mode sets what happens to the email sent to it meanwhile:\n"
      "\n"
      "  return    the sender gets a bounce saying this address doesn't accept email\n"
      "  hold      the sending server retries for 1 to 5 days, so the email arrives if you resume in time\n"
      "  discard   the sender sees it as delivered, and we discard it";
  cmd->example = "  quorvel addresses pause hello@example.com --mode hold";
  cmd->args = cli::exactArgs(1);
  std::vector<std::string> modes;
  for (const auto& mode : pauseModes) modes.emplace_back(mode.word);
  // The mode defaults to "return". oneOf offers the words of pauseModes to completion only; any
  // other word is rejected later by pauseChanges.
  cmd->text("mode", 0, "return", "return, hold or discard the email sent to it", &opts->mode).oneOf(std::move(modes));
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runPause(self, *opts, args[0]); };
  cmd->options = opts;
  return cmd;
}

std::unique_ptr<cli::Command> newAddressesResumeCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "resume <address>";
  cmd->shortHelp = "Start a paused alias forwarding again";
  cmd->args = cli::exactArgs(1);
  // resume declares no flags, so it has no options record to keep alive.
  cmd->action = [](cli::Command& self, const cli::Args& args) { return runResume(self, args[0]); };
  return cmd;
}

std::unique_ptr<cli::Command> newAddressesDestroyCmd() {
  auto opts = std::make_shared<DestroyOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "destroy <address>";
  cmd->shortHelp = "Delete an alias; its email stops forwarding at once";
  cmd->args = cli::exactArgs(1);
  cmd->boolean("yes", 0, "skip typing the address to confirm", &opts->yes);
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runDestroy(self, *opts, args[0]); };
  cmd->options = opts;
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newAddressesCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "addresses";
  cmd->longHelp =
      "Create, change, pause and delete the aliases that forward your email.\n"
      "\n"
      "Name an alias by its full address. *@<domain> is the catch-all, and a * in the name stands for one or more\n"
      "characters, such as sales-*@example.com.";
  // The subcommands are added in this order, but usageText sorts them by name when it lists them.
  cmd->add(newAddressesShowCmd());
  cmd->add(newAddressesNewCmd());
  cmd->add(newAddressesEditCmd());
  cmd->add(newAddressesPauseCmd());
  cmd->add(newAddressesResumeCmd());
  cmd->add(newAddressesDestroyCmd());
  return cmd;
}

}  // namespace quorvel::commands
