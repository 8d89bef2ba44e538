// The built program under a small open-files limit: the overview of thousands of domains opens no more
// connections than its descriptors allow, so every count arrives and none shows a false 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "fake_api.h"
#include "run_command.h"

namespace quorvel::testing {
namespace {

class OverviewDescriptors : public CommandTest {};

TEST_F(OverviewDescriptors, EveryCountArrivesUnderASmallLimit) {
  constexpr int domains = 2000;
  FakeAPI api(512);  // more workers than the program may open connections: the server is never the limit
  useAPI(api.url());
  std::string expected = "DOMAIN      FORWARDING   SENDING      ALIASES   RULES   NOTE\n";
  for (int page = 0; page * 250 < domains; ++page) {
    std::string body = R"({"data":[)";
    for (int i = page * 250; i < (page + 1) * 250; ++i) {
      body += fmt::format(R"({}{{"domain":"d{:04}.com","receiving_ready":true}})", i == page * 250 ? "" : ",", i);
    }
    bool more = (page + 1) * 250 < domains;
    body += fmt::format(R"(],"has_more":{},"next_cursor":"p{}"}})", more, page + 1);
    api.expect("GET", page == 0 ? "/v1/domains?limit=250" : fmt::format("/v1/domains?cursor=p{}&limit=250", page),
               json(body));
  }
  for (int i = 0; i < domains; ++i) {
    // Counts that are never 0, answered after a moment so that many are in flight together.
    Reply aliases = json(fmt::format(R"({{"total":{}}})", i + 1));
    Reply rules = json(fmt::format(R"({{"total":{}}})", i % 7 + 1));
    aliases.delay = rules.delay = std::chrono::milliseconds(5);
    api.expect("GET", fmt::format("/v1/domains/d{:04}.com/aliases/count", i), aliases);
    api.expect("GET", fmt::format("/v1/domains/d{:04}.com/rules/count", i), rules);
    expected += fmt::format("d{:04}.com   active       not active   {:<10}{}\n", i, i + 1, i % 7 + 1);
  }

  auto [status, out] = runShell("prlimit --nofile=256 " QUORVEL_BINARY " overview");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, expected);
  api.verify();
}

}  // namespace
}  // namespace quorvel::testing
