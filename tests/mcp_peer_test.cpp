// The tool server against a real client: the official MCP TypeScript SDK (tests/mcp_peer) starts the built
// program, initializes, lists the tools and calls each of them, as the table tests/mcp_peer/cases.json lists,
// against the fake API serving the answers that table names.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "fake_api.h"
#include "run_command.h"

namespace quorvel::testing {
namespace {

TEST_F(CommandTest, TheOfficialClientDrivesTheToolServer) {
  std::string source = QUORVEL_SOURCE_DIR;
  auto installed = runShell(source + "/scripts/setup-mcp-peer");
  if (installed.first != 0) GTEST_SKIP() << "the official MCP client could not be installed from npm:\n" << installed.second;

  FakeAPI api;
  useAPI(api.url());
  // Kept in the table's order, so that each answer's keys come in the order the script expects them.
  std::ifstream table(source + "/tests/mcp_peer/cases.json");
  auto cases = nlohmann::ordered_json::parse(table);
  for (const auto& c : cases) {
    for (const auto& request : c.at("api")) {
      std::string answer = request.contains("answer") ? request.at("answer").dump() : "";
      api.expect(request.at("method"), request.at("target"), json(answer, request.value("status", 200)));
    }
  }

  auto run = runShell("node " + source + "/tests/mcp_peer/peer_test.mjs " + QUORVEL_BINARY);
  EXPECT_EQ(run.first, 0) << run.second;
  EXPECT_EQ(run.second, "peer test passed\n");
  api.verify();
}

}  // namespace
}  // namespace quorvel::testing
