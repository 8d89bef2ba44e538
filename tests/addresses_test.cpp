// The addresses commands against the fake API: the alias table, the lookup by full address, the bodies sent, the
// OK lines and the confirmation before a deletion.
#include <gtest/gtest.h>

#include "api_command_test.h"

namespace quorvel::testing {
namespace {

// Each test gets a FakeAPI that SetUp points the command at, and TearDown runs api.verify() on it,
// so the expectations queued below are checked as each test ends.
class AddressesTest : public APICommandTest {
 protected:
  // The filtered listing that finds hello@x.org, holding it with the id 7.
  void expectHello() {
    // The listing holds hello-team before hello, so a lookup that took the first item or matched a
    // prefix would reach id 6; the tests that call this expect their change to go to id 7.
    api.expect("GET", "/v1/domains/x.org/aliases?limit=250&query=hello",
               json(R"({"data":[{"id":6,"alias":"hello-team"},{"id":7,"alias":"hello"}],"has_more":false})"));
  }
};

// One page with no rows and has_more false, so a listing ends after a single request.
const std::string noAliases = R"({"data":[],"has_more":false})";

// Two pages joined through next_cursor make one table, its columns sized over the rows of both.
TEST_F(AddressesTest, ShowPrintsEveryPageAsOneTable) {
  // The domain keeps its capitals as typed, in the path and in each printed address.
  api.expect("GET", "/v1/domains/X.org/aliases?limit=250",
             json(R"({"data":[{"id":1,"alias":"hello","enabled":true,"important_only":true,"reply_from_alias":true,)"
                  R"("destinations":[{"type":"email","address":"a@b.c"},{"type":"webhook","address":"https://h.example/x"}]},)"
                  R"({"id":2,"alias":"*","enabled":false,"paused_handling":"defer","destinations":[]}],)"
                  R"("has_more":true,"next_cursor":"n2"})"));
  // The second request carries the cursor from the first answer, its query keys in alphabetical
  // order as in the other targets.
  api.expect("GET", "/v1/domains/X.org/aliases?cursor=n2&limit=250",
             json(R"({"data":[{"id":3,"alias":"old","enabled":false,"paused_handling":"later"},)"
                  R"({"id":4,"alias":"gone","enabled":false,"reply_from_alias":true}],"has_more":false})"));
  auto r = runCommand({"addresses", "show", "X.org"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ADDRESS       DESTINATIONS                 STATE                    OPTIONS\n"
            "hello@X.org   a@b.c, https://h.example/x   forwarding               important email only, replies from alias\n"
            "*@X.org                                    paused · holding email   -\n"
            "old@X.org                                  paused                   -\n"
            "gone@X.org                                 paused                   replies from alias\n");
}

// An empty listing prints a hint in text and [] in json; an empty --find sends no query at all,
// and any other is form-encoded, so a b/?#% becomes a+b%2F%3F%23%25.
TEST_F(AddressesTest, ShowFindsAndPrintsEmptyListsAndJSON) {
  struct Case {
    std::vector<std::string> args;
    std::string target, out;
  } cases[] = {
      {{"addresses", "show", "x.org"}, "/v1/domains/x.org/aliases?limit=250",
       "No aliases. Create one with: quorvel addresses new hello@x.org <destination>\n"},
      {{"addresses", "show", "x.org", "--find", ""}, "/v1/domains/x.org/aliases?limit=250",
       "No aliases. Create one with: quorvel addresses new hello@x.org <destination>\n"},
      {{"addresses", "show", "x.org", "--find", "a b/?#%", "-o", "json"},
       "/v1/domains/x.org/aliases?limit=250&query=a+b%2F%3F%23%25", "[]\n"},
  };
  for (const auto& c : cases) {
    api.expect("GET", c.target, json(noAliases));
    auto r = runCommand(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  api.expect("GET", "/v1/domains/x.org/aliases?limit=250",
             json(R"({"data":[{"id":1,"alias":"<a>"}],"has_more":true,"next_cursor":"c"})"));
  api.expect("GET", "/v1/domains/x.org/aliases?cursor=c&limit=250", json(R"({"data":[{"id":2}],"has_more":false})"));
  auto r = runCommand({"addresses", "show", "x.org", "-o", "json"});
  EXPECT_EQ(r.out, "[\n  {\n    \"id\": 1,\n    \"alias\": \"\\u003ca\\u003e\"\n  },\n  {\n    \"id\": 2\n  }\n]\n");
  // A text where a whole number belongs can't be decoded, so the table command exits 1 with
  // nothing on stdout.
  api.expect("GET", "/v1/domains/x.org/aliases?limit=250", json(R"({"data":[{"id":"one"}],"has_more":false})"));
  auto undecodable = runCommand({"addresses", "show", "x.org"});
  EXPECT_EQ(undecodable.status, 1);
  EXPECT_EQ(undecodable.out, "");
  EXPECT_TRUE(undecodable.err.starts_with("Error: could not decode the API's answer: ")) << undecodable.err;
}

// A page that fails after earlier pages were read into rows prints none of them, whatever stops the reading.
TEST_F(AddressesTest, ShowFailingOnALaterPagePrintsNothing) {
  // The first page decodes into a row; each second page fails its own way: a wrong type at a
  // top-level or nested key, a number too large under a key no row uses, broken syntax, or a text
  // for has_more.
  const std::string firstPage = R"({"data":[{"id":1,"alias":"a","enabled":true}],"has_more":true,"next_cursor":"n2"})";
  const struct {
    std::string secondPage, err;
  } cases[] = {
      {R"({"data":[{"id":2,"alias":"b"},{"id":"3"}],"has_more":false})",
       "Error: could not decode the API's answer: key \"id\" holds a text, not a whole number\n"},
      {R"({"data":[{"id":2,"alias":"b","destinations":[{"address":7}]}],"has_more":false})",
       "Error: could not decode the API's answer: key \"destinations[0].address\" holds a number, not a text\n"},
      {R"({"data":[{"id":2,"alias":"b","x":[{"y":-1e999}]}],"has_more":false})",
       "Error: could not decode the API's answer: number overflow parsing '-1e999'\n"},
      {R"({"data":[{"id":2,"alias":"b"},{"id":3,"alias":}],"has_more":false})",
       "Error: could not decode the API's answer: invalid character '}' looking for beginning of value\n"},
      {R"({"data":[{"id":2,"alias":"b"}],"has_more":"no"})",
       "Error: could not decode the API's answer: json: cannot unmarshal string into field has_more of type bool\n"},
  };
  // Both pages are queued again for each case, and the empty stdout shows the first page's row was
  // held back until every page was read.
  for (const auto& c : cases) {
    api.expect("GET", "/v1/domains/x.org/aliases?limit=250", json(firstPage));
    api.expect("GET", "/v1/domains/x.org/aliases?cursor=n2&limit=250", json(c.secondPage));
    auto r = runCommand({"addresses", "show", "x.org"});
    EXPECT_EQ(r.status, 1) << c.secondPage;
    EXPECT_EQ(r.out, "") << c.secondPage;
    EXPECT_EQ(r.err, c.err) << c.secondPage;
  }
}

// Keys are matched as decoded, the last of repeated keys counting, whether an item's members were noted while its
// page was checked or read afterwards.
TEST_F(AddressesTest, ShowMatchesKeysWrittenWithEscapes) {
  // The expected row prints esc, so the escaped key is read as alias and, coming later, overrides
  // first; the escaped key inside the destination is read as its address, and the unknown escaped
  // key is ignored.
  api.expect("GET", "/v1/domains/x.org/aliases?limit=250",
             json(R"({"data":[{"alias":"first","\u0061lias":"esc","enabled":true,)"
                  R"("destinations":[{"addr\u0065ss":"a@b.c"}],"x\u00e9":1}],"has_more":false})"));
  auto r = runCommand({"addresses", "show", "x.org"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ADDRESS     DESTINATIONS   STATE        OPTIONS\n"
            "esc@x.org   a@b.c          forwarding   -\n");
}

// A lookup lists with the local part as query, then keeps the first item whose whole alias equals
// it under simple case folding: Sales finds SALES (id 4) before sales (id 5), étéx and hello-team
// are longer names, sales-* is no pattern, and straße never equals STRASSE, ß becoming ss only
// under full folding.
TEST_F(AddressesTest, TheLookupComparesWholeNamesUnderSimpleCaseFolding) {
  struct Case {
    std::string address, query, listing;
    std::string put;  // the alias path the change goes to; empty when the lookup fails
    std::string err;
  } cases[] = {
      {"ÉTÉ@x.org", "%C3%89T%C3%89", R"([{"id":2,"alias":"étéx"},{"id":3,"alias":"été"}])", "/v1/domains/x.org/aliases/3"},
      {"STRASSE@x.org", "STRASSE", R"([{"id":2,"alias":"straße"}])", "",
       "Error: STRASSE@x.org isn't an alias on x.org.\n"},
      {"Sales@x.org", "Sales", R"([{"id":3,"alias":"salesteam"},{"id":4,"alias":"SALES"},{"id":5,"alias":"sales"}])",
       "/v1/domains/x.org/aliases/4"},
      {"*@x.org", "%2A", R"([{"id":6,"alias":"*-x"},{"id":7,"alias":"*"}])", "/v1/domains/x.org/aliases/7"},
      {"sales-1@x.org", "sales-1", R"([{"id":8,"alias":"sales-*"}])", "", "Error: sales-1@x.org isn't an alias on x.org.\n"},
      {"hello@x.org", "hello", R"([{"id":9,"alias":"hello-team"}])", "", "Error: hello@x.org isn't an alias on x.org.\n"},
      {"a@b@X.org ", "a%40b", R"([{"id":10,"alias":"A@B"}])", "/v1/domains/X.org%20/aliases/10"},
      {" a/b?c#d%e f@x.org", "+a%2Fb%3Fc%23d%25e+f", R"([{"id":11,"alias":" a/b?c#d%e f"}])",
       "/v1/domains/x.org/aliases/11"},
      {"x@x.org", "x", "[]", "", "Error: x@x.org isn't an alias on x.org.\n"},
  };
  for (const auto& c : cases) {
    std::string domain = c.address.substr(c.address.rfind('@') + 1);
    // Only that domain needs escaping in the path, where its space becomes %20, while in the query
    // a space becomes +, as the a/b?c#d%e f case shows.
    std::string domainSegment = domain == "X.org " ? "X.org%20" : domain;
    api.expect("GET", "/v1/domains/" + domainSegment + "/aliases?limit=250&query=" + c.query,
               json(R"({"data":)" + c.listing + R"(,"has_more":false})"));
    // A PUT is queued only for a case whose lookup should match, to the id of the matching item.
    if (!c.put.empty()) api.expect("PUT", c.put, json(R"({"id":1})"));
    auto r = runCommand({"addresses", "resume", c.address});
    // A failed lookup exits 1 naming the domain; success prints the address exactly as typed, a
    // trailing space included.
    EXPECT_EQ(r.status, c.put.empty() ? 1 : 0) << c.address << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.address;
    EXPECT_EQ(r.out, c.put.empty() ? "" : "OK: " + c.address + " forwards again.\n");
  }
}

TEST_F(AddressesTest, ChangesSendOnlyWhatWasAskedFor) {
  struct Case {
    std::vector<std::string> args;
    std::string body, out;
  } cases[] = {
      {{"edit", "hello@x.org", "--important-only=false"}, R"({"important_only":false})", "OK: saved hello@x.org\n"},
      {{"edit", "hello@x.org", "--to", "a@b.c", "--to", "https://h.example/x, c@d.e", "--reply-from-alias"},
       R"({"destinations":[{"address":"a@b.c","type":"email"},{"address":"https://h.example/x, c@d.e","type":"webhook"}],"reply_from_alias":true})",
       "OK: saved hello@x.org\n"},
      {{"pause", "hello@x.org"}, R"({"enabled":false,"paused_handling":"bounce"})",
       "OK: paused hello@x.org. We return email sent to it.\n"},
      {{"pause", "hello@x.org", "--mode", "hold"}, R"({"enabled":false,"paused_handling":"defer"})",
       "OK: paused hello@x.org. Senders' mail servers keep their email and try again later.\n"},
      {{"pause", "hello@x.org", "--mode=discard"}, R"({"enabled":false,"paused_handling":"drop"})",
       "OK: paused hello@x.org. We discard email sent to it.\n"},
      {{"resume", "hello@x.org", "-o", "json"}, R"({"enabled":true})", "{\n  \"id\": 7,\n  \"b\": [],\n  \"a\": 1\n}\n"},
  };
  // Each case looks hello up and then PUTs to id 7, so the last recorded request is that PUT,
  // whose body is compared.
  for (const auto& c : cases) {
    expectHello();
    // The answer lists b before a, and the resume -o json case shows that order printed as
    // received.
    api.expect("PUT", "/v1/domains/x.org/aliases/7", json(R"({"id":7,"b":[],"a":1})"));
    std::vector<std::string> args = {"addresses"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runCommand(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(api.requests().back().body, c.body);
  }
}

TEST_F(AddressesTest, NewSendsTheNameAndTheDestinations) {
  struct Case {
    std::vector<std::string> args;
    std::string target, body, out;
  } cases[] = {
      {{"hello@x.org", "a@b.c", "https://h.example/x"}, "/v1/domains/x.org/aliases",
       R"({"alias":"hello","destinations":[{"address":"a@b.c","type":"email"},{"address":"https://h.example/x","type":"webhook"}]})",
       "OK: hello@x.org forwards to a@b.c, https://h.example/x\n"},
      {{"*@X.org", "HTTPS://h.example", "ftp://f", "http://w", "--important-only"}, "/v1/domains/X.org/aliases",
       R"({"alias":"*","destinations":[{"address":"HTTPS://h.example","type":"email"},{"address":"ftp://f","type":"email"},{"address":"http://w","type":"webhook"}],"important_only":true})",
       "OK: *@X.org forwards to HTTPS://h.example, ftp://f, http://w\n"},
      {{"a@b@x.org", "c", "c", "--important-only=false", "-o", "json"}, "/v1/domains/x.org/aliases",
       R"({"alias":"a@b","destinations":[{"address":"c","type":"email"},{"address":"c","type":"email"}]})",
       "{\n  \"id\": 5\n}\n"},
  };
  for (const auto& c : cases) {
    api.expect("POST", c.target, json(R"({"id":5})"));
    std::vector<std::string> args = {"addresses", "new"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runCommand(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(api.requests().back().body, c.body);
  }
}

// The cases fix the order of checks: a missing change or a pause mode outside return, hold and
// discard (compared case-sensitively, empty refused) fails even without a key, the key is checked
// before the address form, as the two new x.org cases show, and argument counts are refused too.
TEST_F(AddressesTest, BadInputIsRefusedBeforeAnyRequest) {
  const std::string noKey = "Error: No API key. `quorvel key save` stores one; QUORVEL_API_KEY overrides it.\n";
  struct Case {
    std::vector<std::string> args;
    bool withKey;
    std::string err;
  } cases[] = {
      {{"edit", "hello@x.org"}, false,
       "Error: Nothing to change. Pass a flag, such as --to; see quorvel addresses edit --help.\n"},
      {{"pause", "hello@x.org", "--mode", "Hold"}, false,
       "Error: The pause mode is return, hold or discard, not \"Hold\".\n"},
      {{"pause", "hello@x.org", "--mode", ""}, true, "Error: The pause mode is return, hold or discard, not \"\".\n"},
      {{"new", "x.org", "a@b.c"}, false, noKey},
      {{"new", "x.org", "a@b.c"}, true, "Error: Write the address in full, such as sales@example.com, not \"x.org\".\n"},
      {{"resume", "@x.org"}, true, "Error: Write the address in full, such as sales@example.com, not \"@x.org\".\n"},
      {{"destroy", "hello@", "--yes"}, true,
       "Error: Write the address in full, such as sales@example.com, not \"hello@\".\n"},
      {{"new", "hello@x.org"}, true, "Error: requires at least 2 arg(s), only received 1\n"},
      {{"show"}, true, "Error: accepts 1 arg(s), received 0\n"},
      {{"resume", "a@x.org", "b@x.org"}, true, "Error: accepts 1 arg(s), received 2\n"},
  };
  for (const auto& c : cases) {
    if (c.withKey) {
      setenv("QUORVEL_API_KEY", "qk_test_1234567890", 1);
    } else {
      unsetenv("QUORVEL_API_KEY");
    }
    std::vector<std::string> args = {"addresses"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runCommand(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Checked once after the loop, covering all ten refusals.
  EXPECT_TRUE(api.requests().empty());
}

// A refusal prints its detail after Error: and then each field error indented two spaces as field:
// detail; only the GET is queued for the refused lookup, and a refused PUT with just a detail
// prints one line.
TEST_F(AddressesTest, TheAPIsRefusalPassesThrough) {
  api.expect("GET", "/v1/domains/x.org/aliases?limit=250&query=hello",
             json(R"({"detail":"No such domain.","errors":[{"field":"domain","detail":"unknown"}]})", 404));
  auto r = runCommand({"addresses", "pause", "hello@x.org"});
  EXPECT_EQ(r.err, "Error: No such domain.\n  domain: unknown\n");
  expectHello();
  api.expect("PUT", "/v1/domains/x.org/aliases/7", json(R"({"detail":"Upgrade to pause aliases."})", 402));
  EXPECT_EQ(runCommand({"addresses", "pause", "hello@x.org"}).err, "Error: Upgrade to pause aliases.\n");
}

TEST_F(AddressesTest, DestroyFindsTheAliasThenAsksForItsAddress) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    bool deletes;
    std::string out, err;
  } cases[] = {
      {{"hello@x.org"}, "hello@x.org\n", true, "OK: deleted hello@x.org\n", "Type hello@x.org to confirm: "},
      {{"hello@x.org", "-o", "json"}, "hello@x.org", true, "", "Type hello@x.org to confirm: "},
      {{"hello@x.org", "--yes"}, "", true, "OK: deleted hello@x.org\n", ""},
      {{"hello@x.org"}, "HELLO@x.org\n", false, "",
       "Type hello@x.org to confirm: Error: Nothing changed. Type hello@x.org exactly, or pass --yes.\n"},
      {{"HELLO@x.org", "--yes"}, "", false, "", "Error: HELLO@x.org isn't an alias on x.org.\n"},
  };
  for (const auto& c : cases) {
    if (c.args[0] == "HELLO@x.org") {
      api.expect("GET", "/v1/domains/x.org/aliases?limit=250&query=HELLO", json(noAliases));
    } else {
      expectHello();
    }
    // The DELETE is queued only where the case expects one, answering 204 with an empty body.
    if (c.deletes) api.expect("DELETE", "/v1/domains/x.org/aliases/7", Reply{204, "", {}, {}});
    std::vector<std::string> args = {"addresses", "destroy"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runCommand(args, c.input);
    EXPECT_EQ(r.status, c.deletes ? 0 : 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (c.deletes) {
      EXPECT_EQ(api.requests().back().body, "");
    }
  }
}

// The help of new: its long help, the usage from its use line, examples, its flags with -h added,
// then -o under Global Flags with its default.
TEST_F(AddressesTest, HelpOfNew) {
  auto r = runCommand({"addresses", "new", "-h"});
  EXPECT_EQ(r.out,
            "Create an alias that forwards to one or more destinations.\n"
            "\n"
            "A destination is an email address, or an https:// URL that gets each email as a webhook.\n"
            "\n"
            "Usage:\n"
            "  quorvel addresses new <address> <destination>... [flags]\n"
            "\n"
            "Examples:\n"
            "  quorvel addresses new hello@example.com you@example.net\n"
            "  quorvel addresses new \"*@example.com\" you@example.net team@example.org\n"
            "  quorvel addresses new orders@example.com https://hooks.example.net/email --important-only\n"
            "\n"
            "Flags:\n"
            "  -h, --help             help for new\n"
            "      --important-only   keep only important email, dropping newsletters and promotions\n"
            "\n"
            "Global Flags:\n"
            "  -o, --output string   text, or json for the API's answer (default \"text\")\n");
}

}  // namespace
}  // namespace quorvel::testing
