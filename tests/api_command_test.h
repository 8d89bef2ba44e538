// A command test with a fake API that the command is pointed at, verified after each test.
#pragma once

#include "fake_api.h"
#include "run_command.h"

namespace quorvel::testing {

class APICommandTest : public CommandTest {
 protected:
  FakeAPI api;
  void SetUp() override {
    CommandTest::SetUp();
    useAPI(api.url());
  }
  void TearDown() override {
    api.verify();
    CommandTest::TearDown();
  }
};

}  // namespace quorvel::testing
