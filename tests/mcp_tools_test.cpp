// The tool server's tools against the fake API, through pipes: the tool list, each tool's requests and result
// text, error results, and a session that outlives a missing key.
#include <memory>
#include <set>

#include <fmt/format.h>

#include "api_command_test.h"
#include "commands/mcp.h"
#include "httpapi/transport.h"
#include "mcp_pipe.h"

namespace quorvel::testing {
namespace {

// A configuration folder, the fake API with a key in force, and the tool server on pipes.
class MCPToolsTest : public APICommandTest {
 protected:
  // The server is built after the base set-up, so each test starts with its own session and no
  // leftover answers.
  void SetUp() override {
    APICommandTest::SetUp();
    session = std::make_unique<PipeSession>(commands::newMCPServer());
  }
  // Closing checks that serving ended without an error and joins the thread before the base tears
  // down the fake API.
  void TearDown() override {
    EXPECT_TRUE(session->close());
    session.reset();
    APICommandTest::TearDown();
  }

  std::unique_ptr<PipeSession> session;
};

using JSON = nlohmann::json;

// Checks every listed tool against the table: its annotations, that no title or output schema is
// sent, that names come sorted, and that the count matches.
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
      {"send", {false, false, true, true}},
      {"templates_show", {true, false, nullptr, false}},
      {"scheduled_show", {true, false, nullptr, false}},
      {"scheduled_cancel", {false, true, true, false}},
  };
  // Written by hand with id 1, since call() only builds tools/call requests.
  session->send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  // Kept as written, to see the order of the schemas' keys.
  auto tools = nlohmann::ordered_json::parse(session->nextLine()).at("result").at("tools");
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    std::string name = tool.at("name");
    names.push_back(name);
    ASSERT_TRUE(hints.contains(name)) << name;
    const JSON& want = hints[name];
    // Reparsing into plain JSON makes this comparison ignore key order, unlike the schema
    // comparisons below.
    JSON annotations = JSON::parse(tool.at("annotations").dump());
    JSON expected = {{"readOnlyHint", want[0]}, {"idempotentHint", want[1]}};
    // A null in the table means the hint must be absent, not false. For example, overview expects
    // only readOnlyHint true and idempotentHint false.
    if (!want[2].is_null()) expected["destructiveHint"] = want[2];
    if (!want[3].is_null()) expected["openWorldHint"] = want[3];
    EXPECT_EQ(annotations, expected) << name;
    EXPECT_FALSE(tool.contains("title") || tool.contains("outputSchema")) << name;
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // With the membership check above, this catches a table entry the server no longer lists, unless
  // another name is listed twice.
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
  // Every kind of argument: lists and the map, required lists that may be null.
  EXPECT_EQ(schemaOf("send"),
            R"({"type":"object","properties":{"from":{"type":"string","description":"the address to send from, on )"
            R"(one of the user's domains, such as Ana Lima <ana@example.com>"},"to":{"type":["null","array"],)"
            R"("items":{"type":"string"},"description":"the recipients"},"cc":{"type":["null","array"],)"
            R"("items":{"type":"string"},"description":"recipients shown in Cc"},"bcc":{"type":["null","array"],)"
            R"("items":{"type":"string"},"description":"recipients the headers don't show"},"reply_to":{"type":)"
            R"("string","description":"where replies go, when not to the sender"},"subject":{"type":"string",)"
            R"("description":"the subject; a template can supply it"},"text":{"type":"string","description":"the )"
            R"(plain-text body"},"html":{"type":"string","description":"the HTML body"},"template":{"type":)"
            R"("string","description":"the id of a template saved on the domain, from templates_show, to send )"
            R"(instead of a body"},"data":{"type":"object","additionalProperties":{"type":"string"},)"
            R"("description":"the values for the template's tags"},"send_at":{"type":"string","description":"send )"
            R"(at this time instead of now, up to 72 hours ahead: 2026-11-04 09:00 in the user's time zone, or RFC )"
            R"(3339"}},"required":["from","to"],"additionalProperties":false})");
}

// Two pages are joined into one array: the first page says has_more with next_cursor c2, and the
// second request carries cursor=c2.
TEST_F(MCPToolsTest, OverviewListsEveryPageAsOneArray) {
  api.expect("GET", "/v1/domains?limit=250",
             json(R"({"data":[{"domain":"a.com","x":"<&>"}],"has_more":true,"next_cursor":"c2"})"));
  // A byte that is not UTF-8 becomes U+FFFD in the answer; the rest of its page is kept as it is.
  api.expect("GET", "/v1/domains?cursor=c2&limit=250", json("{\"data\":[{\"domain\":\"b\xFF.com\",\"n\":1.50}]}"));
  EXPECT_EQ(toolText(session->call("overview", JSON::object())).text,
            "[\n  {\n    \"domain\": \"a.com\",\n    \"x\": \"\\u003c\\u0026\\u003e\"\n  },\n"
            "  {\n    \"domain\": \"b\xEF\xBF\xBD.com\",\n    \"n\": 1.50\n  }\n]");
  // An empty find and a false needs_dns add nothing to the query. Otherwise find is form-encoded
  // (space as +, & as %26), needs_dns becomes receiving_ready=false, and the keys come as limit,
  // query, receiving_ready.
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

// The slash in the domain goes as %2F, so it stays one path segment. The POST carries no body. The
// answer comes back whole, with the extra key and the API's key order kept, and the & in dns_host
// left unescaped.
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

// With a log_id, the tool fetches that one entry and ignores find and last. Without it, last
// becomes limit (25 when left out, and passed as given even at 300 or -1), and a non-empty find
// adds query.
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
    // Every case gets the same reply, which comes back as the whole reindented object, has_more
    // included, unlike overview's bare array.
    api.expect("GET", c.target, json(R"({"data":[{"id":"l1"}],"has_more":true})"));
    EXPECT_EQ(toolText(session->call("activity", c.arguments)).text,
              "{\n  \"data\": [\n    {\n      \"id\": \"l1\"\n    }\n  ],\n  \"has_more\": true\n}")
        << c.arguments;
  }
}

// Both names start with hello, so the lookup must pick the exact name, id 7, over the first entry,
// id 6. The lookup for HELLO lands on 7 too, so the match ignores case.
const std::string helloListing =
    R"({"data":[{"id":6,"alias":"hello-team"},{"id":7,"alias":"hello"}],"has_more":false})";

// Each case compares the last request's body, so any field the tool should not send shows up as a
// mismatch.
TEST_F(MCPToolsTest, AliasToolsSendOnlyWhatWasGiven) {
  struct Case {
    std::string tool;
    JSON arguments;
    std::string lookup;  // the filtered listing that finds the alias, when the tool looks it up
    // In the cases, addresses_new always sends destinations (an empty list for null) and sends
    // important_only only when true. addresses_edit sends each field that is given and not null,
    // false included. A mail destination is typed email and a URL webhook. Pause's default mode
    // goes as bounce and hold as defer.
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
    // Only tools acting on an existing alias expect the filtered listing, queried by the local
    // part as typed.
    if (!c.lookup.empty()) {
      api.expect("GET", "/v1/domains/x.org/aliases?limit=250&query=" + c.lookup, json(helloListing));
    }
    // DELETE answers 204 with no body, so destroy's text is built from the address given rather
    // than from the API's answer.
    api.expect(c.method, c.target, c.method == "DELETE" ? Reply{204, "", {}, {}} : json(R"({"id":7})"));
    auto text = toolText(session->call(c.tool, c.arguments));
    EXPECT_FALSE(text.isError) << text.text;
    EXPECT_EQ(text.text, c.text) << c.tool << " " << c.arguments;
    // back() is the change request, which comes after any lookup.
    EXPECT_EQ(api.requests().back().body, c.body) << c.tool << " " << c.arguments;
  }
}

TEST_F(MCPToolsTest, AliasToolsRefuseWithoutChangingAnything) {
  // Only destroy's lookup is expected here; its listing holds only hello-team and hello, so nobody
  // is not found.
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

// The send path takes its domain from the part of from after the @.
const std::string sendTarget = "/v1/domains/example.com/send";
const std::string queuedAnswer = R"({"logs":[{"log_id":"l1"}],"status":"queued"})";

// The first case uses every argument. Display names are split out of from and cc, and the quoted
// comma stays inside the name. text and html are renamed text_body and html_body. template and
// data are nested under template. send_at becomes RFC 3339 with the zone's offset.
TEST_F(MCPToolsTest, SendPostsOnlyWhatWasGivenUnderANewKeyEachCall) {
  struct Case {
    JSON arguments;
    std::string body;
  } cases[] = {
      {{{"from", "Ana <ana@example.com>"}, {"to", {"a@x.org"}}, {"cc", {"\"C, D\" <c@x.org>"}}, {"bcc", {"b@x.org"}},
        {"reply_to", "desk@example.com"}, {"subject", "Hi"}, {"text", "t"}, {"html", "<p>h</p>"},
        {"template", "tpl_1"}, {"data", {{"name", "Ana"}, {"n", ""}}}, {"send_at", "2026-11-04 09:00"}},
       R"({"from":{"email":"ana@example.com","name":"Ana"},"to":[{"email":"a@x.org"}],)"
       R"("cc":[{"email":"c@x.org","name":"C, D"}],"bcc":[{"email":"b@x.org"}],)"
       R"("reply_to":{"email":"desk@example.com"},"subject":"Hi","text_body":"t","html_body":"<p>h</p>",)"
       R"("template":{"id":"tpl_1","data":{"n":"","name":"Ana"}},"send_at":"2026-11-04T09:00:00+05:30"})"},
      // No recipients in To, data without a template: sent as they are, and the API decides.
      {{{"from", "ana@example.com"}, {"to", nullptr}, {"cc", {"c@x.org"}}, {"data", {{"a", "1"}}}},
       R"({"from":{"email":"ana@example.com"},"cc":[{"email":"c@x.org"}]})"},
      {{{"from", "ana@example.com"}, {"to", JSON::array()}, {"template", "tpl_1"}},
       R"({"from":{"email":"ana@example.com"},"template":{"id":"tpl_1","data":{}}})"},
  };
  // Bodies are compared as parsed JSON, so key order is not checked. The second case's body has
  // neither to nor data, and the third's drops the empty to and sends the template with empty
  // data.
  for (const auto& c : cases) {
    api.expect("POST", sendTarget, json(queuedAnswer));
    auto text = toolText(session->call("send", c.arguments));
    EXPECT_FALSE(text.isError) << text.text;
    EXPECT_EQ(text.text, "{\n  \"logs\": [\n    {\n      \"log_id\": \"l1\"\n    }\n  ],\n  \"status\": \"queued\"\n}");
    EXPECT_EQ(JSON::parse(api.requests().back().body), JSON::parse(c.body)) << c.arguments;
  }
  // The same arguments twice are two emails, each under its own key.
  std::set<std::string> keys;
  // The three requests so far must each carry a version 4 UUID key; the set stays smaller if any
  // key repeats.
  for (const auto& sent : api.requests()) {
    EXPECT_TRUE(isUUIDv4(sent.header("Idempotency-Key"))) << sent.header("Idempotency-Key");
    keys.insert(sent.header("Idempotency-Key"));
  }
  // Resending the second case's arguments unchanged must still add a distinct key: 3 + 1 = 4.
  api.expect("POST", sendTarget, json(queuedAnswer));
  session->call("send", cases[1].arguments);
  keys.insert(api.requests().back().header("Idempotency-Key"));
  EXPECT_EQ(keys.size(), 4u);
}

TEST_F(MCPToolsTest, SendRefusesBeforePostingAnything) {
  struct Case {
    JSON arguments;
    std::string text;  // the start of the error
  } cases[] = {
      {{{"from", "ana"}, {"to", {"a@x.org"}}}, "\"ana\" isn't an email address: "},
      {{{"from", "ana@example.com"}, {"to", {"a@x.org", "b@"}}}, "\"b@\" isn't an email address: "},
      {{{"from", "ana@example.com"}, {"to", {"a@x.org"}}, {"reply_to", "x y"}}, "\"x y\" isn't an email address: "},
      {{{"from", "ana@example.com"}, {"to", {"a@x.org"}}, {"send_at", "tomorrow"}},
       "Write the send time as \"2026-11-04 09:00\" in your time zone, or as RFC 3339, not \"tomorrow\"."},
  };
  for (const auto& c : cases) {
    auto text = toolText(session->call("send", c.arguments));
    EXPECT_TRUE(text.isError) << c.arguments;
    // Only the start is compared; the text after the colon is left unchecked.
    EXPECT_EQ(text.text.substr(0, c.text.size()), c.text) << text.text;
  }
  // Without a key, the missing key comes first, even for a sender that is no address.
  unsetenv("QUORVEL_API_KEY");
  // The sender here has no @, yet the key error wins: send checks the key before the addresses,
  // unlike addresses_edit's empty-change check above.
  EXPECT_EQ(toolText(session->call("send", cases[0].arguments)).text,
            "No API key. `quorvel key save` stores one; QUORVEL_API_KEY overrides it.");
}

// Domains are percent-encoded in the path (a slash as %2F) and in the query (& as %26).
// scheduled_show uses one path for all domains and adds domain only when it is non-empty. Listings
// come back as the bare array, with < and > escaped as in overview.
TEST_F(MCPToolsTest, TemplatesAndScheduledSends) {
  struct Case {
    std::string tool;
    JSON arguments;
    std::string method, target;
    Reply reply;
    std::string text;
  } cases[] = {
      {"templates_show", {{"domain", "a/b"}}, "GET", "/v1/domains/a%2Fb/templates?limit=250",
       json(R"({"data":[{"id":"tpl_1","name":"<Hi>"}]})"),
       "[\n  {\n    \"id\": \"tpl_1\",\n    \"name\": \"\\u003cHi\\u003e\"\n  }\n]"},
      {"templates_show", {{"domain", "a.com"}}, "GET", "/v1/domains/a.com/templates?limit=250",
       json(R"({"data":[]})"), "[]"},
      {"scheduled_show", JSON::object(), "GET", "/v1/domains/scheduled-sends?limit=250", json(R"({"data":[]})"),
       "[]"},
      {"scheduled_show", {{"domain", ""}}, "GET", "/v1/domains/scheduled-sends?limit=250", json(R"({"data":[]})"),
       "[]"},
      {"scheduled_show", {{"domain", "a&b.com"}}, "GET", "/v1/domains/scheduled-sends?domain=a%26b.com&limit=250",
       json(R"({"data":[{"log_id":"l1"}]})"), "[\n  {\n    \"log_id\": \"l1\"\n  }\n]"},
      {"scheduled_cancel", {{"log_id", "l/1"}}, "DELETE", "/v1/domains/scheduled-sends/l%2F1",
       json(R"({"log_id":"l/1","status":"cancelled"})"),
       "{\n  \"log_id\": \"l/1\",\n  \"status\": \"cancelled\"\n}"},
  };
  for (const auto& c : cases) {
    api.expect(c.method, c.target, c.reply);
    auto text = toolText(session->call(c.tool, c.arguments));
    EXPECT_FALSE(text.isError) << text.text;
    EXPECT_EQ(text.text, c.text) << c.tool << " " << c.arguments;
    // No case sends a body, the DELETE included.
    EXPECT_EQ(api.requests().back().body, "") << c.tool;
  }
  // An empty log id goes as it is, and the API's refusal is the answer.
  api.expect("DELETE", "/v1/domains/scheduled-sends/", json(R"({"detail":"No such scheduled send."})", 404));
  auto refused = toolText(session->call("scheduled_cancel", {{"log_id", ""}}));
  EXPECT_TRUE(refused.isError);
  // The detail field is the whole error text, with no status or other wrapping.
  EXPECT_EQ(refused.text, "No such scheduled send.");
}

// The 422 case shows the error layout: detail on the first line, then each field and its detail
// indented two spaces. The other two fail decoding: dns_check as an array rather than an object,
// and a page that is not valid JSON.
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
    // Only the prefix is compared, since the decoder's own message follows it.
    EXPECT_EQ(text.text.substr(0, c.text.size()), c.text) << text.text;
  }
}

// Two keyless calls must each fail alone and leave the session serving. A key saved afterwards is
// used by the next call without restarting the server.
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
  // The line feed written to the file is not part of the key.
  EXPECT_EQ(api.requests().at(0).header("Authorization"), "Bearer qk_saved_later");
}

TEST_F(MCPToolsTest, CallsShareConnectionsAndReadTheKeyAnewEachTime) {
  // One call after the other, the saved key changing between two of them: one connection, each call with the
  // key in force when it ran.
  unsetenv("QUORVEL_API_KEY");
  // The saved key changes between the second and third calls, so the expected headers follow this
  // array index by index.
  const std::string keys[] = {"qk_first", "qk_first", "qk_second", "qk_second", "qk_second"};
  for (const auto& key : keys) {
    saveKeyFile(key + "\n");
    api.expect("GET", "/v1/domains?limit=250", json(R"({"data":[]})"));
    EXPECT_EQ(toolText(session->call("overview", JSON::object())).text, "[]") << key;
  }
  auto sequential = api.requests();
  ASSERT_EQ(sequential.size(), std::size(keys));
  for (size_t i = 0; i < sequential.size(); ++i) {
    EXPECT_EQ(sequential[i].header("Authorization"), "Bearer " + keys[i]) << i;
    // All five sequential requests come from one client port, so one connection carries them.
    EXPECT_EQ(sequential[i].remotePort, sequential[0].remotePort) << i;
  }

  // Calls at once, none answered before all have come: every one succeeds, each on a connection of its own, and
  // a later call goes over one of the connections they left open.
  constexpr int atOnce = 20;
  // Each reply is held until the fake API has seen the five earlier requests plus these twenty, 5
  // + 20 = 25, so no connection is freed before every call has opened one.
  for (int i = 0; i < atOnce; ++i) {
    Reply late = json(fmt::format(R"({{"dns_check":{{"receiving_ready":true}},"n":{}}})", i));
    late.holdUntilRequests = sequential.size() + atOnce;
    api.expect("POST", fmt::format("/v1/domains/d{}.com/dns-check", i), late);
  }
  // Ids 0 to 19 are written in one go without reading, so any of them is answered only if the
  // server runs the calls side by side.
  for (int i = 0; i < atOnce; ++i) {
    session->send(JSON{{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/call"},
                       {"params", {{"name", "dns"}, {"arguments", {{"domain", fmt::format("d{}.com", i)}}}}}}
                      .dump());
  }
  // Answers may come in any order, so each is matched by its id against the n in its domain's
  // reply.
  for (int i = 0; i < atOnce; ++i) {
    JSON answer = session->next();
    auto text = toolText(answer);
    EXPECT_FALSE(text.isError) << text.text;
    EXPECT_EQ(text.text, "{\n  \"dns_check\": {\n    \"receiving_ready\": true\n  },\n  \"n\": " +
                             answer.at("id").dump() + "\n}");
  }
  std::set<int> ports;
  auto all = api.requests();
  for (size_t i = sequential.size(); i < all.size(); ++i) ports.insert(all[i].remotePort);
  // Twenty distinct ports mean twenty connections, one per call.
  EXPECT_EQ(ports.size(), size_t{atOnce});
  api.expect("GET", "/v1/domains?limit=250", json(R"({"data":[]})"));
  EXPECT_EQ(toolText(session->call("overview", JSON::object())).text, "[]");
  // The later overview's port is one of those twenty, so an idle connection was kept and reused.
  EXPECT_TRUE(ports.contains(api.requests().back().remotePort));

  // The burst left only a few connections open: as many calls at once again reuse no more than those.
  const size_t before = api.requests().size();
  for (int i = 0; i < atOnce; ++i) {
    Reply late = json(R"({"dns_check":{"receiving_ready":true}})");
    // The second burst is held in the same way, until before + 20 requests have arrived.
    late.holdUntilRequests = before + atOnce;
    api.expect("POST", fmt::format("/v1/domains/d{}.com/dns-check", i), late);
  }
  for (int i = 0; i < atOnce; ++i) {
    session->send(JSON{{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/call"},
                       {"params", {{"name", "dns"}, {"arguments", {{"domain", fmt::format("d{}.com", i)}}}}}}
                      .dump());
  }
  for (int i = 0; i < atOnce; ++i) EXPECT_FALSE(toolText(session->next()).isError);
  all = api.requests();
  size_t reused = 0;
  // Counts requests on ports from the first burst. At least one, but no more than
  // httpapi::maxIdleTransfers, shows that some of those connections stayed open, but not all
  // twenty.
  for (size_t i = before; i < all.size(); ++i) reused += ports.contains(all[i].remotePort) ? 1 : 0;
  EXPECT_GE(reused, 1u);
  EXPECT_LE(reused, httpapi::maxIdleTransfers);
}

}  // namespace
}  // namespace quorvel::testing
