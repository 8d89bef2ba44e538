// quorvel mcp: the tool server for AI assistants, its tools, and the helpers every tool answers through.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "httpapi/session.h"
#include "mcp/server.h"

namespace quorvel::commands {

// The server with its identity, instructions and every tool, ready to serve.
std::unique_ptr<mcp::Server> newMCPServer();

// An error result holding describeError of the error.
mcp::ToolResult failure(const Error& error);

// A successful result holding the JSON answer re-indented as printRaw writes it, without the white space around
// it; failure() when the answer is not JSON.
mcp::ToolResult success(std::string_view answer);

// A tool's work: API requests with the session, giving the JSON answer's bytes.
using ToolWork = std::function<Result<std::string>(const httpapi::Session&)>;

// Opens a session with the key in force now and runs the work with it; failure() of the first error, else
// success() of the answer.
mcp::ToolResult withSession(const ToolWork& work);

// Every item of a listing, in order, as one compact JSON array with "<", ">" and "&" inside strings escaped;
// "[]" when there are none.
[[nodiscard]] Result<std::string> readList(const httpapi::Session& session, std::string_view path,
                                           const httpapi::Query& query);

// The example domain and alias address the instructions and argument descriptions use.
inline constexpr const char* mcpExampleDomain = "example.com";
inline constexpr const char* mcpExampleAddress = "sales@example.com";

// Registering each group of tools, in the order the server lists them.
void addDomainTools(mcp::Server& server);
void addAliasTools(mcp::Server& server);
void addActivityTool(mcp::Server& server);
void addSendingTools(mcp::Server& server);

}  // namespace quorvel::commands
