/*
 * Runs quorvel templates show for one domain and builds the templates command around it. It opens
 * a session, then prints the API's list as it comes with JSON output, or decodes each template
 * into a grid row. templatesPath is shared with the tool server.
 */
#include "commands/templates.h"

#include <fmt/format.h>

#include "commands/common.h"
#include "textout/textout.h"

namespace quorvel::commands {

// With domain example.com, this is domainPath("example.com") followed by "/templates".
std::string templatesPath(std::string_view domain) { return httpapi::domainPath(domain) + "/templates"; }

namespace {

Result<void> runTemplatesShow(cli::Command& cmd, const std::string& domain) {
  auto session = openSession();
  if (!session) return fail(session.error());
  const std::string path = templatesPath(domain);
  std::ostream& out = *cmd.io().out;
  if (textout::jsonOutput) return printList(out, *session, path, {});
  auto templates = readEach<httpapi::Template>(*session, path);
  if (!templates) return fail(templates.error());
  if (templates->empty()) {
    // The domain is the user's own argument, so it passes through textout::safe before it reaches
    // the terminal.
    out << fmt::format("No templates on {}.\n", textout::safe(domain));
    return {};
  }
  auto grid = textout::Columns(out, {"ID", "LABEL", "SUBJECT", "CHANGED"});
  for (const auto& t : *templates) {
    // A template without a subject shows a dash, and the change time shows as a date only.
    grid.Row({t.ID, t.Label, textOrDash(t.Subject), formatTime(t.UpdatedAt, TimeForm::date)});
  }
  grid.Flush();
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newTemplatesShowCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "show <domain>";
  cmd->shortHelp = "List a domain's templates, latest change first";
  cmd->example = "  quorvel templates show example.com";
  cmd->args = cli::exactArgs(1);
  cmd->markDomainArg(0);
  cmd->action = [](cli::Command& self, const cli::Args& args) { return runTemplatesShow(self, args[0]); };
  return cmd;
}

std::unique_ptr<cli::Command> newTemplatesCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "templates";
  cmd->longHelp =
      "List the email templates saved on a domain.\n"
      "\n"
      "Each template has an id we made when it was saved. Give that id to quorvel send --template. You save and "
      "change\n"
      "templates through the API. Sending is part of paid plans.";
  cmd->add(newTemplatesShowCmd());
  return cmd;
}

}  // namespace quorvel::commands
