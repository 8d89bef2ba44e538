// quorvel filters: show, new, edit, destroy and clear a domain's filter rules.
#include <fmt/format.h>

#include "commands/builders.h"
#include "commands/common.h"
#include "commands/filters.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

// Each command run gets its own instance; the embedded RuleFlags is bound to the command by
// registerFlags.
struct NewOptions {
  RuleFlags rule;
  bool off = false;
};

struct EditOptions {
  RuleFlags rule;
  bool on = false;
  bool off = false;
};

struct DestroyOptions {
  bool yes = false;
};

Result<void> runShow(cli::Command& cmd, const std::string& domain) {
  auto session = openSession();
  if (!session) return fail(session.error());
  std::ostream& out = *cmd.io().out;
  // JSON mode hands the listing to printList; text mode reads and decodes every rule before
  // printing any row.
  if (textout::jsonOutput) return printList(out, *session, rulesPath(domain), {});
  auto rules = readEach<httpapi::Rule>(*session, rulesPath(domain));
  if (!rules) return fail(rules.error());
  if (rules->empty()) {
    out << fmt::format("No rules. Add one with: quorvel filters new {} --help\n", domain);
    return {};
  }
  auto grid = textout::Columns(out, {"POSITION", "WHEN", "THEN", "STATE", "ID"});
  for (const auto& rule : *rules) {
    // Rows follow the listing's order, with Position shown as the service reports it.
    grid.Row({std::to_string(rule.Position), ruleWhen(rule), ruleThen(rule), ruleState(rule), rule.ID});
  }
  grid.Flush();
  return {};
}

Result<void> runNew(cli::Command& cmd, const NewOptions& opts, const std::string& domain) {
  auto session = openSession();
  if (!session) return fail(session.error());
  nlohmann::json body = {{"type", opts.rule.expr.empty() ? "condition" : "expression"}};
  opts.rule.fill(cmd, body);
  // active is sent only as false; without --off the key is absent.
  if (opts.off) body["active"] = false;
  auto answer = session->Write("POST", rulesPath(domain), body);
  if (!answer) return fail(answer.error());
  std::ostream& out = *cmd.io().out;
  if (textout::jsonOutput) return printRaw(out, *answer);
  // The position reported is the one in the service's answer, not the --at value.
  auto added = decode<httpapi::RuleAnswer>(*answer);
  if (!added) return fail(added.error());
  textout::OK(out, fmt::format("added a rule to {} at position {}", domain, added->rule.Position));
  return {};
}

Result<void> runEdit(cli::Command& cmd, const EditOptions& opts, const std::string& domain,
                     const std::string& reference) {
  auto session = openSession();
  if (!session) return fail(session.error());
  // Starts as an empty object so the check below can tell that no flag added anything.
  nlohmann::json body = nlohmann::json::object();
  opts.rule.fill(cmd, body);
  // on is tested first; the exclusive group means at most one of on and off is set.
  if (opts.on) {
    body["active"] = true;
  } else if (opts.off) {
    body["active"] = false;
  }
  // Checked before findRule, so a run without flags fails without listing the rules; --at 0 still
  // counts as a change because fill goes by changed("at").
  if (body.empty()) return fail("Nothing to change. Pass a flag, such as --at; see quorvel filters edit --help.");
  // The reference, a position or an id, is resolved to the rule's id, and the PUT always targets
  // that id.
  auto rule = findRule(*session, domain, reference);
  if (!rule) return fail(rule.error());
  auto answer = session->Write("PUT", rulePath(domain, rule->ID), body);
  if (!answer) return fail(answer.error());
  std::ostream& out = *cmd.io().out;
  if (textout::jsonOutput) return printRaw(out, *answer);
  textout::OK(out, "saved the rule");
  return {};
}

Result<void> runDestroy(cli::Command& cmd, const DestroyOptions& opts, const std::string& domain,
                        const std::string& reference) {
  auto session = openSession();
  if (!session) return fail(session.error());
  // The rule is looked up before asking, so an unknown reference fails without any confirmation.
  auto rule = findRule(*session, domain, reference);
  if (!rule) return fail(rule.error());
  // The confirmation uses the reference as typed, e.g. "2", not the rule's id.
  if (auto confirmed = confirm(cmd, reference, opts.yes); !confirmed) return confirmed;
  if (auto deleted = session->Write("DELETE", rulePath(domain, rule->ID)); !deleted) return fail(deleted.error());
  // The position shown is the rule's position in the listing read before the delete.
  textout::OK(*cmd.io().out, fmt::format("deleted the rule at position {}", rule->Position));
  return {};
}

Result<void> runClear(cli::Command& cmd, const DestroyOptions& opts, const std::string& domain) {
  auto session = openSession();
  if (!session) return fail(session.error());
  // Only the rules in this listing, read before the confirmation, are deleted by the loop below.
  auto rules = readEach<httpapi::Rule>(*session, rulesPath(domain));
  if (!rules) return fail(rules.error());
  if (auto confirmed = confirm(cmd, domain, opts.yes); !confirmed) return confirmed;
  // One at a time, in the listing's order; the first failure stops the rest.
  for (const auto& rule : *rules) {
    // Deleting by id keeps each step aimed at the right rule while positions shift; a failure
    // partway leaves the earlier rules already deleted.
    if (auto deleted = session->Write("DELETE", rulePath(domain, rule.ID)); !deleted) return fail(deleted.error());
  }
  // The count is the listing's size, so a domain without rules still asks for confirmation and
  // then reports 0.
  textout::OK(*cmd.io().out, fmt::format("deleted {} rules from {}", rules->size(), domain));
  return {};
}

std::unique_ptr<cli::Command> newFiltersShowCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "show <domain>";
  cmd->shortHelp = "List a domain's rules in the order they run";
  cmd->example = "  quorvel filters show example.com";
  cmd->args = cli::exactArgs(1);
  cmd->markDomainArg(0);
  cmd->action = [](cli::Command& self, const cli::Args& args) { return runShow(self, args[0]); };
  return cmd;
}

std::unique_ptr<cli::Command> newFiltersNewCmd() {
  auto opts = std::make_shared<NewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "new <domain>";
  cmd->shortHelp = "Add a rule; it runs last unless --at places it";
  cmd->example =
      "  quorvel filters new example.com --field subject --operator contains --value invoice \\\n"
      "    --forward-to billing@example.com\n"
      "  quorvel filters new example.com --field from --operator ends_with --value @example.net --reject --at 1\n"
      "  quorvel filters new example.org --expr \"list_id != ''\" --drop";
  cmd->args = cli::exactArgs(1);
  cmd->markDomainArg(0);
  opts->rule.registerFlags(*cmd);
  cmd->boolean("off", 0, "add the rule switched off", &opts->off);
  // A new rule needs a match and an action: one of field or expr, and one of forward-to, drop or
  // reject.
  cmd->markOneRequired({"field", "expr"});
  cmd->markOneRequired({"forward-to", "drop", "reject"});
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runNew(self, *opts, args[0]); };
  cmd->options = opts;
  return cmd;
}

std::unique_ptr<cli::Command> newFiltersEditCmd() {
  auto opts = std::make_shared<EditOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "edit <domain> <position|id>";
  cmd->shortHelp = "Change what a rule matches or does, switch it on or off, or move it with --at";
  cmd->example =
      "  quorvel filters edit example.com 2 --at 1\n"
      "  quorvel filters edit example.com 1 --value receipt --forward-to billing@example.com\n"
      "  quorvel filters edit example.com 3 --off";
  cmd->args = cli::exactArgs(2);
  cmd->markDomainArg(0);
  // No group is required here, so every rule flag is optional; runEdit itself rejects a run that
  // gives none.
  opts->rule.registerFlags(*cmd);
  cmd->boolean("on", 0, "switch the rule on", &opts->on);
  cmd->boolean("off", 0, "switch the rule off", &opts->off);
  // on and off can't both be given, so runEdit never has to choose between them.
  cmd->markExclusive({"on", "off"});
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runEdit(self, *opts, args[0], args[1]); };
  cmd->options = opts;
  return cmd;
}

std::unique_ptr<cli::Command> newFiltersDestroyCmd() {
  auto opts = std::make_shared<DestroyOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "destroy <domain> <position|id>";
  cmd->shortHelp = "Delete one rule; the rules below it move up";
  cmd->args = cli::exactArgs(2);
  cmd->markDomainArg(0);
  // Destroy and clear use the same DestroyOptions type, each with its own instance.
  cmd->boolean("yes", 0, "skip typing the position or id to confirm", &opts->yes);
  cmd->action = [opts](cli::Command& self, const cli::Args& args) {
    return runDestroy(self, *opts, args[0], args[1]);
  };
  cmd->options = opts;
  return cmd;
}

std::unique_ptr<cli::Command> newFiltersClearCmd() {
  auto opts = std::make_shared<DestroyOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "clear <domain>";
  cmd->shortHelp = "Delete every rule on a domain";
  cmd->args = cli::exactArgs(1);
  cmd->markDomainArg(0);
  cmd->boolean("yes", 0, "skip typing the domain to confirm", &opts->yes);
  cmd->action = [opts](cli::Command& self, const cli::Args& args) { return runClear(self, *opts, args[0]); };
  cmd->options = opts;
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newFiltersCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "filters";
  cmd->longHelp =
      "Add, change, move and delete the rules that sort a domain's email.\n"
      "\n"
      "Rules run in order, position 1 first, before the aliases. The first rule that matches an email decides what\n"
      "happens to it: forward it, drop it or reject it. Name a rule by its position or its id.";
  // Each subcommand is built here once and handed to the parent, which owns it from then on.
  cmd->add(newFiltersShowCmd());
  cmd->add(newFiltersNewCmd());
  cmd->add(newFiltersEditCmd());
  cmd->add(newFiltersDestroyCmd());
  cmd->add(newFiltersClearCmd());
  return cmd;
}

}  // namespace quorvel::commands
