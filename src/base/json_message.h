// The words of the JSON library's exceptions as this system's messages use them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvel {

// The exception's message without the library's "[json.exception.parse_error.101] " tag, and with the text it
// quotes in single quotes (the token it read) cut as quote() cuts a value.
std::string jsonErrorMessage(const nlohmann::json::exception& error);

}  // namespace quorvel
