// The builders of the root's subcommands, one per command family.
#pragma once

#include <memory>

#include "cli/command.h"

namespace quorvel::commands {

// Each builder returns a new command that its caller owns alone through unique_ptr, so the command
// can be moved into a parent with add, as newCredentialsCmd does with its own children.
std::unique_ptr<cli::Command> newKeyCmd();
std::unique_ptr<cli::Command> newPlanCmd();
std::unique_ptr<cli::Command> newDashboardCmd();

}  // namespace quorvel::commands

namespace quorvel::commands {

std::unique_ptr<cli::Command> newOverviewCmd();
std::unique_ptr<cli::Command> newConnectCmd();
std::unique_ptr<cli::Command> newDNSCmd();
std::unique_ptr<cli::Command> newSettingsCmd();
std::unique_ptr<cli::Command> newDisconnectCmd();

}  // namespace quorvel::commands

namespace quorvel::commands {

std::unique_ptr<cli::Command> newAddressesCmd();
std::unique_ptr<cli::Command> newFiltersCmd();
// Builds the credentials command with four subcommands (show, new, edit and revoke), each of which
// opens its own session through openSession.
std::unique_ptr<cli::Command> newCredentialsCmd();
std::unique_ptr<cli::Command> newActivityCmd();
std::unique_ptr<cli::Command> newSendCmd();

}  // namespace quorvel::commands

namespace quorvel::commands {

std::unique_ptr<cli::Command> newMCPCmd();

}  // namespace quorvel::commands
