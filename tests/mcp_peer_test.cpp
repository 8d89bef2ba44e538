// The tool server against a real client: the official MCP TypeScript SDK (tests/mcp_peer) starts the built
// program, initializes, lists the tools and calls them against the fake API.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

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
  api.expect("GET", "/v1/domains?limit=250&query=a", json(R"({"data":[{"domain":"a.com"}]})"));
  api.expect("POST", "/v1/domains/a.com/dns-check", json(R"({"dns_check":{"receiving_ready":true}})"));
  api.expect("GET", "/v1/domains/a.com/logs?limit=3", json(R"({"data":[]})"));
  api.expect("GET", "/v1/domains/a.com/aliases?limit=250", json(R"({"data":[]})"));
  api.expect("POST", "/v1/domains/a.com/aliases", json(R"({"id":7})"));
  api.expect("POST", "/v1/domains/a.com/send", json(R"({"status":"queued"})"));
  api.expect("GET", "/v1/domains/a.com/templates?limit=250", json(R"({"data":[{"id":"tpl_1"}]})"));
  api.expect("GET", "/v1/domains/scheduled-sends?limit=250", json(R"({"data":[]})"));
  api.expect("DELETE", "/v1/domains/scheduled-sends/l1", json(R"({"log_id":"l1"})"));
  api.expect("POST", "/v1/domains/gone.com/dns-check", json(R"({"detail":"No such domain."})", 404));

  auto run = runShell("node " + source + "/tests/mcp_peer/peer_test.mjs " + QUORVEL_BINARY);
  EXPECT_EQ(run.first, 0) << run.second;
  EXPECT_EQ(run.second, "peer test passed\n");
  api.verify();
}

}  // namespace
}  // namespace quorvel::testing
