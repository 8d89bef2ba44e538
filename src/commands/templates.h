// quorvel templates: the email templates saved on a domain.
#pragma once

#include <memory>

#include "cli/command.h"

namespace quorvel::commands {

std::unique_ptr<cli::Command> newTemplatesCmd();
std::unique_ptr<cli::Command> newTemplatesShowCmd();

}  // namespace quorvel::commands
