// Reading one line of the protocol: JSON with nesting held in check, and the standard JSON-RPC answers.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace quorvel::mcp {

// The deepest nesting read inside a tool call's arguments (the arguments object is level 1) and anywhere else
// in a message (the message is level 1). Anything deeper is dropped as it is read, so that a line nested 100,000
// levels deep costs no more than its own length.
inline constexpr int maxArgumentsDepth = 1000;
inline constexpr int maxMessageDepth = 1000;

struct ParsedLine {
  nlohmann::json value;                // one message, or a batch (an array of them)
  std::set<size_t> argumentsTooDeep;   // the messages (0 for a single one) whose params.arguments nest too deep
  bool tooDeep = false;                // nesting too deep outside any arguments
};

// The line as JSON; a syntax error is the reader's message ("invalid character 'x' looking for beginning of
// value").
[[nodiscard]] Result<ParsedLine> parseLine(std::string_view line);

// The standard JSON-RPC error codes.
enum ErrorCode : int {
  parseError = -32700,
  invalidRequest = -32600,
  methodNotFound = -32601,
  invalidParams = -32602,
  internalError = -32603,
};

// A whole answer: {"jsonrpc":"2.0","id":...,"result":...} with result already written as JSON.
std::string resultAnswer(const nlohmann::json& id, std::string_view resultJson);
// A whole error answer: {"jsonrpc":"2.0","id":...,"error":{"code":...,"message":...}}.
std::string errorAnswer(const nlohmann::json& id, int code, std::string_view message);

// JSON text of a value, with any invalid UTF-8 replaced rather than failing.
std::string dumpJSON(const nlohmann::ordered_json& value);
std::string dumpJSON(const nlohmann::json& value);

// Appends text as a JSON string, quotes included, byte for byte as dumpJSON writes it: the quote, the backslash
// and control characters escaped, all else as it is, invalid UTF-8 replaced. Made for long texts, such as a
// tool's answer of tens of kilobytes.
void appendJSONString(std::string& out, std::string_view text);
// As appendJSONString, without the quotes around it: what goes between them.
void appendJSONStringBody(std::string& out, std::string_view text);

}  // namespace quorvel::mcp
