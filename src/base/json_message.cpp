/*
 * Drops the library's bracketed tag from an exception message and, when the message ends in a
 * single-quoted token, shortens the token with cutForMessage.
 */
#include "base/json_message.h"

#include <string_view>

#include "base/quote.h"

namespace quorvel {

std::string jsonErrorMessage(const nlohmann::json::exception& error) {
  std::string_view message = error.what();
  if (const auto end = message.find("] "); message.starts_with("[json.exception.") && end != message.npos) {
    message.remove_prefix(end + 2);
  }
  // "number overflow parsing '1e999'", "...; last read: '[1,x'": the token ends the message.
  const auto open = message.find('\'');
  // A single quote that is both first and last fails the size check, so such a message comes back
  // whole.
  if (open == message.npos || message.size() < open + 2 || !message.ends_with('\'')) return std::string(message);
  const auto [kept, cut] = cutForMessage(message.substr(open + 1, message.size() - open - 2));
  std::string out(message.substr(0, open + 1));
  out += kept;
  out += '\'';
  if (cut) out += "...";
  return out;
}

}  // namespace quorvel
