// The fixture of the tool tests: a configuration folder, the fake API with a key in force, and the tool server
// on pipes.
#pragma once

#include <memory>

#include "fake_api.h"
#include "mcp_pipe.h"
#include "run_command.h"

namespace quorvel::testing {

class MCPToolsTest : public CommandTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  FakeAPI api;
  std::unique_ptr<PipeSession> session;
};

}  // namespace quorvel::testing
