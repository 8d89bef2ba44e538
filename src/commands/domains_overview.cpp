// quorvel overview: every domain with its forwarding and sending state and its alias and rule counts.
#include <fmt/format.h>

#include "commands/builders.h"
#include "commands/common.h"
#include "commands/domains.h"
#include "httpapi/connect_ahead.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

struct OverviewOptions {
  std::string find;
  bool needsDNS = false;
};

[[nodiscard]] Result<void> runOverview(cli::Command& cmd, const OverviewOptions& opts) {
  auto session = openSession();
  if (!session) return fail(session.error());
  auto filters = domainFilters(opts.find, opts.needsDNS);
  std::ostream& out = *cmd.io().out;
  if (textout::jsonOutput) return printList(out, *session, "/domains", filters);
  // While later pages are awaited, the connections for the counts of the domains listed so far are opened: every
  // domain listed gets its counts, so none of them goes unused.
  auto ahead = session->ConnectAheadForChains();
  std::vector<std::string> items;
  auto read = session->ReadPages("/domains", filters, [&](const httpapi::Session::ListPage& page) -> Result<void> {
    for (const rawjson::ItemView& item : page.items) items.emplace_back(item.text);
    if (ahead && page.more) ahead->reach(items.size());
    return {};
  });
  if (!read) return fail(read.error());
  auto domains = decodeEach<httpapi::Domain>(items);
  if (!domains) return fail(domains.error());
  if (domains->empty()) {
    out << "No domain matches. Connect one with: quorvel connect <domain>\n";
    return {};
  }
  // One chain per domain, all in flight at once: its alias count, then its rule count.
  std::vector<std::vector<std::string>> chains;
  chains.reserve(domains->size());
  for (const auto& domain : *domains) {
    std::string path = httpapi::domainPath(domain.Name);
    chains.push_back({path + "/aliases/count", path + "/rules/count"});
  }
  auto counts = session->ReadChains(chains, ahead.get());
  ahead.reset();  // closes the sockets no chain took
  auto grid = textout::Columns(out, {"DOMAIN", "FORWARDING", "SENDING", "ALIASES", "RULES", "NOTE"});
  for (size_t i = 0; i < domains->size(); ++i) {
    const auto& domain = (*domains)[i];
    grid.Row({domain.Name, readiness(domain.ReceivingReady), readiness(domain.SendingReady),
              std::to_string(countFrom(counts[i][0])), std::to_string(countFrom(counts[i][1])), domainNote(domain)});
  }
  grid.Flush();
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newOverviewCmd() {
  auto opts = std::make_shared<OverviewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "overview";
  cmd->args = cli::noArgs();
  cmd->text("find", 0, "", "only domains whose name contains this text", &opts->find);
  cmd->boolean("needs-dns", 0, "only domains that don't forward yet", &opts->needsDNS);
  cmd->action = [opts](cli::Command& self, const cli::Args&) { return runOverview(self, *opts); };
  cmd->options = opts;
  return cmd;
}

}  // namespace quorvel::commands
