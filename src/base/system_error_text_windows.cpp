#include <cstdlib>
#include <cstring>
#include <string>

#include "base/quote.h"

namespace quorvel {

std::string systemErrorText(int errorNumber) {
  // The C runtime's descriptions are in English whatever the language of Windows. Past its table it says
  // "Unknown error" for every number: the number tells more.
  const bool known = errorNumber >= 0 && errorNumber < _sys_nerr;
  const char* description = known ? std::strerror(errorNumber) : nullptr;
  std::string text = description != nullptr ? description : "errno " + std::to_string(errorNumber);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace quorvel
