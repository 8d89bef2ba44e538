// The tool server's tools against the fake API, through pipes: the tool list, each tool's requests and result
// text, error results, and a session that outlives a missing key.
#include "mcp_tools_test.h"

#include "commands/mcp.h"

namespace quorvel::testing {

void MCPToolsTest::SetUp() {
  CommandTest::SetUp();
  useAPI(api.url());
  session = std::make_unique<PipeSession>(commands::newMCPServer());
}

void MCPToolsTest::TearDown() {
  EXPECT_TRUE(session->close());
  session.reset();
  api.verify();
  CommandTest::TearDown();
}

namespace {

using JSON = nlohmann::json;

TEST_F(MCPToolsTest, TheToolListIsSortedWithItsHints) {
  // name -> readOnlyHint, idempotentHint, destructiveHint, openWorldHint (null: left out)
  std::map<std::string, JSON> hints = {
      {"overview", {true, false, nullptr, false}},
      {"dns", {false, true, false, false}},
      {"activity", {true, false, nullptr, false}},
      {"addresses_show", {true, false, nullptr, false}},
      {"addresses_new", {false, false, false, false}},
      {"addresses_edit", {false, true, false, false}},
      {"addresses_pause", {false, true, true, false}},
      {"addresses_resume", {false, true, false, false}},
      {"addresses_destroy", {false, true, true, false}},
  };
  session->send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  // Kept as written, to see the order of the schemas' keys.
  auto tools = nlohmann::ordered_json::parse(session->nextLine()).at("result").at("tools");
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    std::string name = tool.at("name");
    names.push_back(name);
    ASSERT_TRUE(hints.contains(name)) << name;
    const JSON& want = hints[name];
    JSON annotations = JSON::parse(tool.at("annotations").dump());
    JSON expected = {{"readOnlyHint", want[0]}, {"idempotentHint", want[1]}};
    if (!want[2].is_null()) expected["destructiveHint"] = want[2];
    if (!want[3].is_null()) expected["openWorldHint"] = want[3];
    EXPECT_EQ(annotations, expected) << name;
    EXPECT_FALSE(tool.contains("title") || tool.contains("outputSchema")) << name;
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.size(), hints.size());
  // Properties keep the record's order; a schema without required keys has no required list.
  auto schemaOf = [&](const std::string& name) {
    for (const auto& tool : tools) {
      if (tool.at("name") == name) return tool.at("inputSchema").dump();
    }
    return std::string();
  };
  EXPECT_EQ(schemaOf("overview"),
            R"({"type":"object","properties":{"find":{"type":"string","description":"only domains whose name contains )"
            R"(this text"},"needs_dns":{"type":"boolean","description":"only domains that don't forward yet"}},)"
            R"("additionalProperties":false})");
  EXPECT_EQ(schemaOf("dns"),
            R"({"type":"object","properties":{"domain":{"type":"string","description":"the domain, such as )"
            R"(example.com"}},"required":["domain"],"additionalProperties":false})");
}

TEST_F(MCPToolsTest, OverviewListsEveryPageAsOneArray) {
  api.expect("GET", "/v1/domains?limit=250",
             json(R"({"data":[{"domain":"a.com","x":"<&>"}],"has_more":true,"next_cursor":"c2"})"));
  api.expect("GET", "/v1/domains?cursor=c2&limit=250", json(R"({"data":[{"domain":"b.com","n":1.50}]})"));
  EXPECT_EQ(toolText(session->call("overview", JSON::object())).text,
            "[\n  {\n    \"domain\": \"a.com\",\n    \"x\": \"\\u003c\\u0026\\u003e\"\n  },\n"
            "  {\n    \"domain\": \"b.com\",\n    \"n\": 1.50\n  }\n]");
  struct Case {
    JSON arguments;
    std::string target;
  } cases[] = {
      {{{"find", ""}, {"needs_dns", false}}, "/v1/domains?limit=250"},
      {{{"find", "a b&c"}, {"needs_dns", true}}, "/v1/domains?limit=250&query=a+b%26c&receiving_ready=false"},
  };
  for (const auto& c : cases) {
    api.expect("GET", c.target, json(R"({"data":[]})"));
    EXPECT_EQ(toolText(session->call("overview", c.arguments)).text, "[]") << c.arguments;
  }
}

TEST_F(MCPToolsTest, DNSGivesTheWholeCheckReindented) {
  api.expect("POST", "/v1/domains/a%2Fb/dns-check",
             json(R"({"dns_check":{"receiving_ready":true,"dns_host":"A&B","mx":{"required":[]}},"extra":null})"));
  auto text = toolText(session->call("dns", {{"domain", "a/b"}}));
  EXPECT_FALSE(text.isError);
  EXPECT_EQ(text.text,
            "{\n  \"dns_check\": {\n    \"receiving_ready\": true,\n    \"dns_host\": \"A&B\",\n"
            "    \"mx\": {\n      \"required\": []\n    }\n  },\n  \"extra\": null\n}");
  EXPECT_EQ(api.requests().at(0).body, "");
}

TEST_F(MCPToolsTest, ActivityListsTheLatestOrShowsOneEntry) {
  struct Case {
    JSON arguments;
    std::string target;
  } cases[] = {
      {{{"domain", "a.com"}, {"log_id", "l/1"}, {"find", "x"}, {"last", 5}}, "/v1/domains/a.com/logs/l%2F1"},
      {{{"domain", "a.com"}}, "/v1/domains/a.com/logs?limit=25"},
      {{{"domain", "a.com"}, {"find", ""}, {"last", 300}}, "/v1/domains/a.com/logs?limit=300"},
      {{{"domain", "a.com"}, {"find", "b&c"}, {"last", -1}}, "/v1/domains/a.com/logs?limit=-1&query=b%26c"},
  };
  for (const auto& c : cases) {
    api.expect("GET", c.target, json(R"({"data":[{"id":"l1"}],"has_more":true})"));
    EXPECT_EQ(toolText(session->call("activity", c.arguments)).text,
              "{\n  \"data\": [\n    {\n      \"id\": \"l1\"\n    }\n  ],\n  \"has_more\": true\n}")
        << c.arguments;
  }
}

const std::string helloListing =
    R"({"data":[{"id":6,"alias":"hello-team"},{"id":7,"alias":"hello"}],"has_more":false})";

TEST_F(MCPToolsTest, AliasToolsSendOnlyWhatWasGiven) {
  struct Case {
    std::string tool;
    JSON arguments;
    std::string lookup;  // the filtered listing that finds the alias, when the tool looks it up
    std::string method, target, body, text;
  } cases[] = {
      {"addresses_show", {{"domain", "x/y"}, {"find", ""}}, "", "GET", "/v1/domains/x%2Fy/aliases?limit=250", "",
       "[]"},
      {"addresses_new", {{"address", "hello@x.org"}, {"destinations", nullptr}, {"important_only", false}}, "",
       "POST", "/v1/domains/x.org/aliases", R"({"alias":"hello","destinations":[]})", "{\n  \"id\": 7\n}"},
      {"addresses_new", {{"address", "*@x.org"}, {"destinations", {"a@b.c", "https://h"}}, {"important_only", true}},
       "", "POST", "/v1/domains/x.org/aliases",
       R"({"alias":"*","destinations":[{"address":"a@b.c","type":"email"},{"address":"https://h","type":"webhook"}],"important_only":true})",
       "{\n  \"id\": 7\n}"},
      {"addresses_edit", {{"address", "hello@x.org"}, {"important_only", false}, {"reply_from_alias", nullptr}},
       "hello", "PUT", "/v1/domains/x.org/aliases/7", R"({"important_only":false})", "{\n  \"id\": 7\n}"},
      {"addresses_edit", {{"address", "hello@x.org"}, {"destinations", JSON::array()}, {"reply_from_alias", true}},
       "hello", "PUT", "/v1/domains/x.org/aliases/7", R"({"destinations":[],"reply_from_alias":true})",
       "{\n  \"id\": 7\n}"},
      {"addresses_pause", {{"address", "hello@x.org"}}, "hello", "PUT", "/v1/domains/x.org/aliases/7",
       R"({"enabled":false,"paused_handling":"bounce"})", "{\n  \"id\": 7\n}"},
      {"addresses_pause", {{"address", "hello@x.org"}, {"mode", "hold"}}, "hello", "PUT",
       "/v1/domains/x.org/aliases/7", R"({"enabled":false,"paused_handling":"defer"})", "{\n  \"id\": 7\n}"},
      {"addresses_resume", {{"address", "hello@x.org"}}, "hello", "PUT", "/v1/domains/x.org/aliases/7",
       R"({"enabled":true})", "{\n  \"id\": 7\n}"},
      // The address comes back as typed, not as the name that matched.
      {"addresses_destroy", {{"address", "HELLO@x.org"}}, "HELLO", "DELETE", "/v1/domains/x.org/aliases/7", "",
       "{\n  \"deleted\": \"HELLO@x.org\"\n}"},
  };
  for (const auto& c : cases) {
    if (!c.lookup.empty()) {
      api.expect("GET", "/v1/domains/x.org/aliases?limit=250&query=" + c.lookup, json(helloListing));
    }
    api.expect(c.method, c.target, c.method == "DELETE" ? Reply{204, "", {}, {}} : json(R"({"id":7})"));
    auto text = toolText(session->call(c.tool, c.arguments));
    EXPECT_FALSE(text.isError) << text.text;
    EXPECT_EQ(text.text, c.text) << c.tool << " " << c.arguments;
    EXPECT_EQ(api.requests().back().body, c.body) << c.tool << " " << c.arguments;
  }
}

TEST_F(MCPToolsTest, AliasToolsRefuseWithoutChangingAnything) {
  api.expect("GET", "/v1/domains/x.org/aliases?limit=250&query=nobody", json(helloListing));
  struct Case {
    std::string tool;
    JSON arguments;
    std::string text;
  } cases[] = {
      {"addresses_pause", {{"address", "hello@x.org"}, {"mode", "Hold"}},
       "The pause mode is return, hold or discard, not \"Hold\"."},
      {"addresses_destroy", {{"address", "nobody@x.org"}}, "nobody@x.org isn't an alias on x.org."},
      {"addresses_resume", {{"address", "x.org"}}, "Write the address in full, such as sales@example.com, not \"x.org\"."},
      {"addresses_edit", {{"address", "hello@x.org"}, {"destinations", nullptr}},
       "Nothing to change. Give destinations, important_only or reply_from_alias."},
  };
  for (const auto& c : cases) {
    auto text = toolText(session->call(c.tool, c.arguments));
    EXPECT_TRUE(text.isError) << c.tool;
    EXPECT_EQ(text.text, c.text) << c.tool;
  }
  // Nothing to change is said before the key is looked for.
  unsetenv("QUORVEL_API_KEY");
  EXPECT_EQ(toolText(session->call("addresses_edit", {{"address", "a@b.c"}})).text,
            "Nothing to change. Give destinations, important_only or reply_from_alias.");
}

TEST_F(MCPToolsTest, FailuresAreErrorResults) {
  struct Case {
    std::string tool;
    JSON arguments;
    std::string method, target;
    Reply reply;
    std::string text;
  } cases[] = {
      {"dns", {{"domain", ""}}, "POST", "/v1/domains//dns-check",
       json(R"({"detail":"Check the fields.","errors":[{"field":"domain","detail":"is empty"},)"
            R"({"field":"x","detail":"y"}]})", 422),
       "Check the fields.\n  domain: is empty\n  x: y"},
      {"dns", {{"domain", "a.com"}}, "POST", "/v1/domains/a.com/dns-check", json(R"({"dns_check":[1]})"),
       "could not decode the API's answer: "},
      {"overview", JSON::object(), "GET", "/v1/domains?limit=250", json(R"({"data":[{"a":}]})"),
       "could not decode the API's answer: "},
  };
  for (const auto& c : cases) {
    api.expect(c.method, c.target, c.reply);
    auto text = toolText(session->call(c.tool, c.arguments));
    EXPECT_TRUE(text.isError) << c.tool;
    EXPECT_EQ(text.text.substr(0, c.text.size()), c.text) << text.text;
  }
}

TEST_F(MCPToolsTest, WithoutAKeyEachCallFailsAloneAndALaterKeyIsUsed) {
  unsetenv("QUORVEL_API_KEY");
  for (int i = 0; i < 2; ++i) {
    auto text = toolText(session->call("overview", JSON::object()));
    EXPECT_TRUE(text.isError);
    EXPECT_EQ(text.text, "No API key. `quorvel key save` stores one; QUORVEL_API_KEY overrides it.");
  }
  saveKeyFile("qk_saved_later\n");
  api.expect("GET", "/v1/domains?limit=250", json(R"({"data":[]})"));
  EXPECT_EQ(toolText(session->call("overview", JSON::object())).text, "[]");
  EXPECT_EQ(api.requests().at(0).header("Authorization"), "Bearer qk_saved_later");
}

}  // namespace
}  // namespace quorvel::testing
