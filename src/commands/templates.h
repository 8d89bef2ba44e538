// quorvel templates: the email templates saved on a domain.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/command.h"

namespace quorvel::commands {

// The API path of a domain's template list: domainPath of the domain and "/templates".
std::string templatesPath(std::string_view domain);

std::unique_ptr<cli::Command> newTemplatesCmd();
std::unique_ptr<cli::Command> newTemplatesShowCmd();

}  // namespace quorvel::commands
