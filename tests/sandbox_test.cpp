// The sandbox through real HTTP: the protocol (key, paths, bodies, paging, 429), and the service's rules that the
// command line relies on (query matching, rule positions, DNS checks, sending, idempotency, state on disk).
#include <gtest/gtest.h>

#include <filesystem>

#include "sandbox/values.h"
#include "run_command.h"
#include "sandbox_harness.h"

namespace quorvel::testing {
namespace {

using nlohmann::json;

const std::string demo = "/domains/acme.example";

json names(const json& page, const char* key) {
  json out = json::array();
  for (const json& item : page["data"]) out.push_back(item[key]);
  return out;
}

// Each refused header must give 401 with the Problem code "unauthorized". The last case passes no
// headers and still gets 200, so the harness's own request authenticates. The first case gets 401
// even though it is only an empty Authorization header, so a header passed in takes the place of
// whatever the harness would send.
TEST(Sandbox, RefusesMissingAndWrongKeys) {
  RunningSandbox sandbox;
  struct Case {
    httplib::Headers headers;
    int status;
  };
  // The refused cases are an empty header, an unknown key, the real key under the Basic scheme,
  // and the real key with one extra character; only "Bearer " plus the exact key is accepted.
  const Case cases[] = {
      {{{"Authorization", ""}}, 401},
      {{{"Authorization", "Bearer qk_wrong"}}, 401},
      {{{"Authorization", "Basic " + sandbox.key()}}, 401},
      {{{"Authorization", "Bearer " + sandbox.key() + "x"}}, 401},
      {{}, 200},
  };
  for (const Case& c : cases) {
    SandboxReply reply = sandbox.call("GET", "/account", "", c.headers);
    EXPECT_EQ(reply.status, c.status);
    // Only refusals are checked for a Problem code; a 200 answer carries the account instead.
    if (c.status == 401) {
      EXPECT_EQ(reply.body["code"], "unauthorized");
    }
  }
  // The plain get helper authenticates too, and shows the account email that the sandbox starts
  // with.
  EXPECT_EQ(sandbox.get("/account").body["account"]["email"], "you@example.com");
}

TEST(Sandbox, AnswersBadPathsWithAProblem) {
  RunningSandbox sandbox;
  struct Case {
    std::string method, path;
    int status;
  };
  // An encoded slash, an encoded or literal "..", and a broken percent escape are refused with
  // 400. An empty segment, an unknown route and an unknown domain give 404. A known path with a
  // method it does not serve gives 405.
  const Case cases[] = {
      {"GET", "/domains/acme.example%2Faliases", 400},
      {"GET", "/domains/%2e%2e/aliases", 400},
      {"GET", "/domains/../account", 400},
      {"GET", "/domains/acme%zzexample", 400},
      {"GET", "/domains//aliases", 404},
      {"GET", "/nothing-here", 404},
      {"GET", "/domains/unknown.example/aliases", 404},
      {"PATCH", "/domains", 405},
  };
  // Every error answer is also a Problem body: its "status" repeats the HTTP status and its
  // "detail" is never empty.
  for (const Case& c : cases) {
    SandboxReply reply = sandbox.call(c.method, c.path);
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.body["status"], c.status) << c.path;
    EXPECT_FALSE(reply.body["detail"].get<std::string>().empty()) << c.path;
  }
}

TEST(Sandbox, RefusesBadBodiesWithFieldErrorsAndChangesNothing) {
  RunningSandbox sandbox;
  struct Case {
    std::string body;
    int status;
    std::string field;  // the first field error, when one is expected
  };
  // Malformed JSON and a non-object body give 400 with no field errors. Unknown keys, wrong types,
  // an unknown destination type, empty destinations and a name with a space give 422, naming the
  // first bad field. "HELLO" gives 409 because the seeded alias "hello" already exists, so the
  // clash ignores case. The padded body of over 11 MiB gives 413.
  const Case cases[] = {
      {"{\"alias\": ", 400, ""},
      {"[1, 2]", 400, ""},
      {R"({"alias": "new", "destinations": [{"type": "email", "address": "a@example.com"}], "colour": "red"})", 422,
       "colour"},
      {R"({"alias": 7, "destinations": [{"type": "email", "address": "a@example.com"}]})", 422, "alias"},
      {R"({"alias": "new", "destinations": [{"type": "fax", "address": "123"}]})", 422, "destinations[0]"},
      {R"({"alias": "new", "destinations": []})", 422, "destinations"},
      {R"({"alias": "two words", "destinations": [{"type": "email", "address": "a@example.com"}]})", 422, "alias"},
      {R"({"alias": "HELLO", "destinations": [{"type": "email", "address": "a@example.com"}]})", 409, ""},
      {"{\"alias\": \"big\", \"pad\": \"" + std::string(11 * 1024 * 1024, 'x') + "\"}", 413, ""},
  };
  for (const Case& c : cases) {
    SandboxReply reply = sandbox.call("POST", demo + "/aliases", c.body);
    // Messages show only the first 80 characters, because the 413 case body is over 11 MiB.
    EXPECT_EQ(reply.status, c.status) << c.body.substr(0, 80);
    EXPECT_EQ(reply.body["status"], c.status) << c.body.substr(0, 80);
    // Only the 422 cases name a field; the 400, 409 and 413 cases leave it empty and skip this
    // check.
    if (!c.field.empty()) {
      EXPECT_EQ(reply.body["errors"][0]["field"], c.field) << c.body;
    }
  }
  // The demo domain still has its 4 seeded aliases, so none of the refused requests stored
  // anything.
  EXPECT_EQ(sandbox.get(demo + "/aliases/count").body["total"], 4);
}

TEST(Sandbox, PagesWithLimitAndCursor) {
  sandbox::ServerOptions options;
  // A page size of 3 caps each page below the requested limit of 250, so 7 aliases must take
  // several pages.
  options.settings.pageSize = 3;
  // The seed holds one generated domain, domain-00001.example, with aliases alias-00001 to
  // alias-00007.
  RunningSandbox sandbox(options, ":memory:", {.domains = 1, .aliasesPerDomain = 7});
  json seen = json::array();
  std::string path = "/domains/domain-00001.example/aliases?limit=250";
  int pages = 0;
  // With 7 aliases in pages of 3 the answers hold 3, 3 and 1 items, and has_more is false on the
  // third. The ++pages step runs after each page's body, so pages ends at 3.
  for (bool more = true; more; ++pages) {
    SandboxReply page = sandbox.get(path);
    ASSERT_EQ(page.status, 200);
    EXPECT_LE(page.body["data"].size(), 3u);
    for (const json& name : names(page.body, "alias")) seen.push_back(name);
    more = page.body["has_more"];
    // Each later request keeps limit=250 and adds the cursor from the previous page.
    if (more) path = "/domains/domain-00001.example/aliases?limit=250&cursor=" + page.body["next_cursor"].get<std::string>();
  }
  EXPECT_EQ(pages, 3);
  // The pages together give every alias once, in order, with no repeat or gap at the page joins.
  EXPECT_EQ(seen, json({"alias-00001", "alias-00002", "alias-00003", "alias-00004", "alias-00005", "alias-00006",
                        "alias-00007"}));
  // A zero limit, a limit that is not a number, and cursors the server never issued are each
  // refused with exactly one field error.
  for (const char* query : {"?limit=0", "?limit=two", "?cursor=abc", "?cursor=cur_1"}) {
    SandboxReply refused = sandbox.get("/domains" + std::string(query));
    EXPECT_EQ(refused.status, 422) << query;
    EXPECT_EQ(refused.body["errors"].size(), 1u) << query;
  }
}

// The domains' pages are written straight as text: each item must be the domain as its own view shows it.
TEST(Sandbox, ListedDomainsAreTheDomainsAsShownOneByOne) {
  // acme.example plus 2 generated domains, so the list below has 3 items.
  RunningSandbox sandbox(sandbox::ServerOptions{}, ":memory:", {.domains = 2});
  // Giving domain-00002.example settings other than the defaults makes the comparison below cover
  // fields the default values would hide.
  ASSERT_EQ(sandbox.send("PUT", "/domains/domain-00002.example",
                         {{"notices_to", "ops@example.com"}, {"branded_dns", "mx.example.net"}, {"allow_backup_mx", true}})
                .status,
            200);
  SandboxReply page = sandbox.get("/domains?limit=250");
  ASSERT_EQ(page.status, 200);
  ASSERT_EQ(page.body["data"].size(), 3u);
  // Each list item must equal, as a JSON value, the "domain" object from that domain's own
  // endpoint.
  for (const json& item : page.body["data"]) {
    EXPECT_EQ(item, sandbox.get("/domains/" + item["domain"].get<std::string>()).body["domain"]);
  }
  // The third item is domain-00002.example, and the list shows its new branded_dns.
  EXPECT_EQ(page.body["data"][2]["branded_dns"], "mx.example.net");
}

TEST(Sandbox, QueryMatchesPartOfTheNameInAnyCase) {
  RunningSandbox sandbox;
  // "SAL" matches inside "sales" whatever its case, and matches no other seeded alias.
  EXPECT_EQ(names(sandbox.get(demo + "/aliases?query=SAL").body, "alias"), json({"sales"}));
  // Every alias containing "e" comes back, in the list's own order.
  EXPECT_EQ(names(sandbox.get(demo + "/aliases?query=e").body, "alias"), json({"hello", "sales", "orders"}));
  EXPECT_EQ(names(sandbox.get("/domains?query=ACME").body, "domain"), json({"acme.example"}));
  // Unicode simple case folding: "É" finds "é", and "ß" is not "ss".
  ASSERT_EQ(sandbox.send("POST", demo + "/aliases",
                         {{"alias", "été"}, {"destinations", {{{"type", "email"}, {"address", "a@example.com"}}}}})
                .status,
            201);
  // The query is "ÉTÉ" percent-encoded as UTF-8, and it finds the lower-case "été".
  EXPECT_EQ(names(sandbox.get(demo + "/aliases?query=%C3%89T%C3%89").body, "alias"), json({"été"}));
  // The same folding applies to uniqueness: "ÉTÉ" clashes with "été" and gets 409.
  EXPECT_EQ(sandbox.send("POST", demo + "/aliases",
                         {{"alias", "ÉTÉ"}, {"destinations", {{{"type", "email"}, {"address", "a@example.com"}}}}})
                .status,
            409);
  ASSERT_EQ(sandbox.send("POST", demo + "/aliases",
                         {{"alias", "straße"}, {"destinations", {{{"type", "email"}, {"address", "a@example.com"}}}}})
                .status,
            201);
  // Simple folding leaves "ß" as one letter, so "STRASSE" does not find "straße".
  EXPECT_EQ(sandbox.get(demo + "/aliases?query=STRASSE").body["data"].size(), 0u);
  // Every seeded domain is receiving-ready, so filtering for false gives an empty list; a value
  // that is not a boolean gives 422.
  EXPECT_EQ(sandbox.get("/domains?receiving_ready=false").body["data"].size(), 0u);
  EXPECT_EQ(sandbox.get("/domains?receiving_ready=maybe").status, 422);
}

TEST(Sandbox, RulePositionsMoveWhenARuleIsPlacedMovedOrDeleted) {
  RunningSandbox sandbox;
  // Builds a rule that drops mail whose subject contains the given word. Leaving out position lets
  // the server choose where the rule goes.
  auto rule = [](const std::string& word, std::optional<int> at) {
    json body = {{"type", "condition"},
                 {"config", {{"field", "subject"}, {"operator", "contains"}, {"value", word}}},
                 {"action", "drop"}};
    if (at) body["position"] = *at;
    return body;
  };
  // Lists the rules, checks that the positions run 1, 2, 3 with no gap, and returns each rule's
  // "value", or its "expression" for expression rules.
  auto order = [&] {
    json words = json::array();
    int expected = 1;
    json rules = sandbox.get(demo + "/rules").body["data"];
    for (const json& r : rules) {
      EXPECT_EQ(r["position"], expected++);
      words.push_back(r["config"].value("value", r["config"].value("expression", "")));
    }
    return words;
  };
  // The demo domain starts with one condition rule and one expression rule.
  ASSERT_EQ(order(), json({"invoice", "list_id != ''"}));
  SandboxReply last = sandbox.send("POST", demo + "/rules", rule("last", std::nullopt));
  EXPECT_EQ(last.status, 201);
  // A rule with no position goes after the 2 existing ones, at 3.
  EXPECT_EQ(last.body["rule"]["position"], 3);
  SandboxReply first = sandbox.send("POST", demo + "/rules", rule("first", 1));
  // Position 1 inserts at the front and pushes the others down by one.
  EXPECT_EQ(first.body["rule"]["position"], 1);
  // Position 99 is past the end. With 4 rules present the new rule lands at 5, so the position is
  // clamped to the end rather than leaving a gap.
  EXPECT_EQ(sandbox.send("POST", demo + "/rules", rule("far", 99)).body["rule"]["position"], 5);
  EXPECT_EQ(order(), json({"first", "invoice", "list_id != ''", "last", "far"}));

  std::string lastId = last.body["rule"]["id"];
  // The PUT moves "last" from 4 to 1 and sends only "value" inside config.
  SandboxReply moved = sandbox.send("PUT", demo + "/rules/" + lastId, {{"position", 1}, {"config", {{"value", "top"}}}});
  EXPECT_EQ(moved.status, 200);
  // Field and operator survive, so the config in the PUT is merged into the rule's config rather
  // than replacing it.
  EXPECT_EQ(moved.body["rule"]["config"], json({{"field", "subject"}, {"operator", "contains"}, {"value", "top"}}));
  EXPECT_EQ(order(), json({"top", "first", "invoice", "list_id != ''", "far"}));

  // Deleting "first" at position 2 closes the gap: "invoice" moves up to 2.
  EXPECT_EQ(sandbox.call("DELETE", demo + "/rules/" + first.body["rule"]["id"].get<std::string>()).status, 204);
  EXPECT_EQ(order(), json({"top", "invoice", "list_id != ''", "far"}));
  EXPECT_EQ(sandbox.get(demo + "/rules/count").body["total"], 4);

  SandboxReply incomplete = sandbox.send("POST", demo + "/rules", {{"type", "condition"}, {"action", "forward"}});
  EXPECT_EQ(incomplete.status, 422);
  EXPECT_GE(incomplete.body["errors"].size(), 4u);  // field, operator, value, destinations
  // Positions start at 1, so 0 is refused.
  EXPECT_EQ(sandbox.send("PUT", demo + "/rules/" + lastId, {{"position", 0}}).status, 422);
}

TEST(Sandbox, FindsDnsRecordsFromTheSecondCheckOn) {
  RunningSandbox sandbox;
  // The name is created with capitals but looked up below as "shop.example" and "SHOP.example", so
  // domain lookup ignores case.
  ASSERT_EQ(sandbox.send("POST", "/domains", {{"domain", "Shop.Example"}}).status, 201);
  // The first check of a new domain finds no MX record and reports it not ready.
  json first = sandbox.call("POST", "/domains/shop.example/dns-check").body["dns_check"];
  EXPECT_FALSE(first["receiving_ready"]);
  EXPECT_FALSE(first["mx"]["passing"]);
  EXPECT_EQ(first["mx"]["current"], json::array());
  // The domain's own view keeps the result of its last check.
  EXPECT_FALSE(sandbox.get("/domains/SHOP.example").body["domain"]["receiving_ready"]);

  // From the second check on, the records are found and the domain is ready to receive and to
  // send.
  json second = sandbox.call("POST", "/domains/shop.example/dns-check").body["dns_check"];
  EXPECT_TRUE(second["receiving_ready"]);
  EXPECT_TRUE(second["dkim"][0]["passing"]);
  json domain = sandbox.get("/domains/shop.example").body["domain"];
  EXPECT_TRUE(domain["receiving_ready"]);
  EXPECT_TRUE(domain["sending_ready"]);
  // The catch-all that a new domain starts with.
  EXPECT_EQ(names(sandbox.get("/domains/shop.example/aliases").body, "alias"), json({"*"}));

  // No catch-all is created here, so the domain starts with no aliases.
  ASSERT_EQ(sandbox.send("POST", "/domains", {{"domain", "gone.invalid"}, {"catch_all", false}}).status, 201);
  json never = sandbox.call("POST", "/domains/gone.invalid/dns-check").body["dns_check"];
  // A name the lookup cannot resolve gives a non-empty lookup_error.
  EXPECT_NE(never["lookup_error"], "");
  EXPECT_EQ(sandbox.get("/domains/gone.invalid/aliases/count").body["total"], 0);
  // Names clash regardless of case, so this gives 409.
  EXPECT_EQ(sandbox.send("POST", "/domains", {{"domain", "shop.example"}}).status, 409);
  // A name without a dot is refused.
  EXPECT_EQ(sandbox.send("POST", "/domains", {{"domain", "no_dots"}}).status, 422);
}

TEST(Sandbox, SendsNowOrLaterOneCopyPerRecipient) {
  RunningSandbox sandbox;
  json email = {{"from", {{"email", "hello@acme.example"}, {"name", "Acme"}}},
                {"to", {{{"email", "bea@example.net"}}}},
                {"cc", {{{"email", "cy@example.org"}}}},
                {"subject", "Your table"},
                {"text_body", "See you at 8."}};
  // Sending now gives 202 "queued" and one log per recipient: one "to" plus one "cc" makes 2.
  SandboxReply now = sandbox.send("POST", demo + "/send", email);
  ASSERT_EQ(now.status, 202);
  EXPECT_EQ(now.body["status"], "queued");
  ASSERT_EQ(now.body["logs"].size(), 2u);
  // The second log belongs to the cc recipient, so logs follow to-recipients first, then cc.
  std::string logId = now.body["logs"][1]["log_id"];
  json entry = sandbox.get(demo + "/logs/" + logId).body;
  EXPECT_EQ(entry["recipient"]["email"], "cy@example.org");
  // A sandbox send already ends with "delivered" in the log's events.
  EXPECT_EQ(entry["events"].back()["status"], "delivered");
  // The first page of two logs holds only this send's copies, so the newest entries come first.
  EXPECT_EQ(names(sandbox.get(demo + "/logs?limit=2").body, "subject"), json({"Your table", "Your table"}));
  // %40 is "@". The search ignores case and finds the cc copy by its recipient address.
  EXPECT_EQ(sandbox.get(demo + "/logs?query=CY%40EXAMPLE").body["data"].size(), 1u);

  // A send_at this far ahead is refused on that field.
  email["send_at"] = "2100-01-01T00:00:00Z";
  EXPECT_EQ(sandbox.send("POST", demo + "/send", email).body["errors"][0]["field"], "send_at");
  // One hour ahead is accepted as "scheduled", and the answer repeats the requested time.
  email["send_at"] = sandbox::rfc3339(sandbox::nowSeconds() + 3600);
  SandboxReply later = sandbox.send("POST", demo + "/send", email);
  EXPECT_EQ(later.body["status"], "scheduled");
  EXPECT_EQ(later.body["send_at"], email["send_at"]);
  // Each recipient is a separate scheduled copy, so the domain has 2 waiting.
  json waiting = sandbox.get("/domains/scheduled-sends?domain=acme.example").body["data"];
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0]["sender"], "hello@acme.example");

  std::string first = later.body["logs"][0]["log_id"];
  SandboxReply cancelled = sandbox.call("DELETE", "/domains/scheduled-sends/" + first);
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body["status"], "cancelled");
  EXPECT_EQ(cancelled.body["recipient"], "bea@example.net");
  EXPECT_EQ(sandbox.get("/domains/scheduled-sends").body["data"].size(), 1u);
  // A copy already cancelled gives 409; an unknown id gives 404.
  EXPECT_EQ(sandbox.call("DELETE", "/domains/scheduled-sends/" + first).status, 409);
  EXPECT_EQ(sandbox.call("DELETE", "/domains/scheduled-sends/log_unknown").status, 404);
  // The cancelled copy's log ends with a "cancelled" event.
  EXPECT_EQ(sandbox.get(demo + "/logs/" + first).body["events"].back()["status"], "cancelled");
}

TEST(Sandbox, RefusesSendsThatCannotGoOut) {
  RunningSandbox sandbox;
  ASSERT_EQ(sandbox.send("POST", "/domains", {{"domain", "new.example"}}).status, 201);
  json email = {{"from", {{"email", "me@new.example"}}}, {"to", {{{"email", "bea@example.net"}}}},
                {"subject", "Hi"}, {"text_body", "Hello"}};
  // new.example has had no DNS check yet, so it cannot send and the answer is "domain_not_ready".
  SandboxReply notReady = sandbox.send("POST", "/domains/new.example/send", email);
  EXPECT_EQ(notReady.status, 422);
  EXPECT_EQ(notReady.body["code"], "domain_not_ready");

  struct Case {
    json change;
    std::string field;
  };
  const Case cases[] = {
      {{{"from", {{"email", "me@elsewhere.example"}}}}, "from"},
      {{{"to", json::array()}}, "to"},
      {{{"to", {{{"email", "not an address"}}}}}, "to[0]"},
      {{{"text_body", nullptr}}, "text_body"},
      {{{"template", {{"id", "tpl_missing"}}}}, "template.id"},
      {{{"attachments", {{{"filename", "a.txt"}, {"content_base64", "!!"}}}}}, "attachments[0].content_base64"},
  };
  // Each case starts from a valid email sent from the ready acme.example, so only the changed key
  // can fail. update replaces top-level keys. A null text_body stands for removing the key, so
  // that email has neither a body nor a template.
  for (const Case& c : cases) {
    json body = email;
    body["from"] = {{"email", "hello@acme.example"}};
    body.update(c.change);
    if (body["text_body"].is_null()) body.erase("text_body");
    SandboxReply reply = sandbox.send("POST", demo + "/send", body);
    EXPECT_EQ(reply.status, 422) << c.change;
    EXPECT_EQ(reply.body["errors"][0]["field"], c.field) << c.change;
  }
  // A template supplies the subject.
  json templated = {{"from", {{"email", "hello@acme.example"}}}, {"to", {{{"email", "bea@example.net"}}}},
                    {"template", {{"id", "tpl_welcome"}, {"data", {{"name", "Bea"}}}}}};
  SandboxReply sent = sandbox.send("POST", demo + "/send", templated);
  ASSERT_EQ(sent.status, 202);
  // The template fills the subject from its data, using "name".
  EXPECT_EQ(sandbox.get(demo + "/logs/" + sent.body["logs"][0]["log_id"].get<std::string>()).body["subject"],
            "Welcome to Acme, Bea");
  EXPECT_EQ(names(sandbox.get(demo + "/templates").body, "id"), json({"tpl_receipt", "tpl_welcome"}));
}

TEST(Sandbox, AnIdempotencyKeySendsOnce) {
  RunningSandbox sandbox;
  json email = {{"from", {{"email", "hello@acme.example"}}}, {"to", {{{"email", "bea@example.net"}}}},
                {"subject", "Once"}, {"text_body", "Only once."}};
  // A send with this header is recorded under the key together with the request it came with.
  httplib::Headers key = {{"Idempotency-Key", "9b2f6c1e-0d1a-4c3e-8f00-1234567890ab"}};
  SandboxReply first = sandbox.call("POST", demo + "/send", email.dump(), key);
  ASSERT_EQ(first.status, 202);
  // The same body with its keys in another order is the same request.
  SandboxReply again = sandbox.call("POST", demo + "/send", email.dump(2), key);
  EXPECT_EQ(again.status, 202);
  // The repeat gets the first answer back unchanged, and the search below finds only one log.
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(sandbox.get(demo + "/logs?query=Once").body["data"].size(), 1u);

  email["subject"] = "Twice";
  // The same key with a different subject is refused, and the search below shows nothing was sent.
  SandboxReply other = sandbox.call("POST", demo + "/send", email.dump(), key);
  EXPECT_EQ(other.status, 422);
  EXPECT_EQ(other.body["code"], "idempotency_key_reused");
  EXPECT_EQ(sandbox.get(demo + "/logs?query=Twice").body["data"].size(), 0u);
}

TEST(Sandbox, CredentialsKeepNoPasswordAndSendOnlyFromTheirDomain) {
  RunningSandbox sandbox;
  json credential = {{"username", "orders"},
                     {"sends_as", {"orders@acme.example"}},
                     {"password", "correct-horse-battery"},
                     {"expires_at", "2099-12-31T23:59:59Z"}};
  SandboxReply made = sandbox.send("POST", demo + "/credentials", credential);
  ASSERT_EQ(made.status, 201);
  // The SMTP login is the username plus "@" and the domain.
  EXPECT_EQ(made.body["smtp_settings"]["login"], "orders@acme.example");
  // The stored credential is answered without its password.
  EXPECT_FALSE(made.body["credential"].contains("password"));
  // Creating a second credential with the same username gives 409.
  EXPECT_EQ(sandbox.send("POST", demo + "/credentials", credential).status, 409);

  // A short password, an address outside the domain, an expiry in the past and a value that is not
  // a time are each refused on the named field.
  const std::pair<json, std::string> refusals[] = {
      {{{"password", "short"}}, "password"},
      {{{"sends_as", {"orders@other.example"}}}, "sends_as[0]"},
      {{{"expires_at", "2001-01-01T00:00:00Z"}}, "expires_at"},
      {{{"expires_at", "tomorrow"}}, "expires_at"},
  };
  // The credential id is an integer in JSON and becomes part of the path.
  std::string path = demo + "/credentials/" + std::to_string(made.body["credential"]["id"].get<int>());
  for (const auto& [change, field] : refusals) {
    SandboxReply reply = sandbox.send("PATCH", path, change);
    EXPECT_EQ(reply.status, 422) << change;
    EXPECT_EQ(reply.body["errors"][0]["field"], field) << change;
  }
  // A null expires_at clears the expiry instead of being refused.
  SandboxReply never = sandbox.send("PATCH", path, {{"expires_at", nullptr}});
  EXPECT_EQ(never.status, 200);
  EXPECT_TRUE(never.body["credential"]["expires_at"].is_null());
  EXPECT_EQ(sandbox.call("DELETE", path).status, 204);
  // A second delete finds nothing, so it gives 404.
  EXPECT_EQ(sandbox.call("DELETE", path).status, 404);
}

TEST(Sandbox, RateLimitAnswers429WithRetryAfter) {
  sandbox::ServerOptions options;
  // With a limit of 1 the first request uses the only allowance, so the second is answered 429.
  options.rateLimit = 1;
  RunningSandbox sandbox(options);
  EXPECT_EQ(sandbox.get("/account").status, 200);
  SandboxReply limited = sandbox.get("/account");
  EXPECT_EQ(limited.status, 429);
  // Retry-After is a number of seconds under HTTP.
  EXPECT_EQ(limited.retryAfter, "1");
  EXPECT_EQ(limited.body["code"], "rate_limited");
}

TEST(Sandbox, APortInUseIsRefused) {
  RunningSandbox first;
  // Drops the last 3 characters of the sandbox URL to leave scheme, host and port.
  std::string origin = first.url().substr(0, first.url().size() - 3);
  auto db = sandbox::openState(":memory:", false, {});
  sandbox::ServerOptions options;
  // The port is the digits after the last ":" of that origin.
  options.port = std::stoi(origin.substr(origin.rfind(':') + 1));
  sandbox::Server second(*db, options);
  // The port is already held by the first sandbox, so bind gives 0.
  EXPECT_EQ(second.bind(), 0);
}

// A fresh folder that goes away with the test, also when an assertion stops it.
using SandboxState = CommandTest;

TEST_F(SandboxState, KeepsItsStateInAFileUntilReset) {
  std::string file = (configDir / "state.db").string();
  std::string firstKey;
  {
    // The sandbox opens its state in this file and closes it at the end of the block.
    RunningSandbox sandbox({}, file);
    firstKey = sandbox.key();
    ASSERT_EQ(sandbox.send("POST", "/domains", {{"domain", "kept.example"}}).status, 201);
  }
  // Only the owner may read and write the state file.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    // Reopening the same file gives back the same key and the domain made before.
    RunningSandbox sandbox({}, file);
    EXPECT_EQ(sandbox.key(), firstKey);
    EXPECT_EQ(sandbox.get("/domains/kept.example").status, 200);
  }
  {
    // The fourth argument resets the state, so the key changes and the domain is gone.
    RunningSandbox sandbox({}, file, {}, true);
    EXPECT_NE(sandbox.key(), firstKey);
    EXPECT_EQ(sandbox.get("/domains/kept.example").status, 404);
  }
}

}  // namespace
}  // namespace quorvel::testing
