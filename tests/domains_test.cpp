// The domain commands against the fake API: overview, dns, connect, settings and disconnect.
#include <gtest/gtest.h>

#include <chrono>

#include "api_command_test.h"

namespace quorvel::testing {
namespace {

using std::chrono::milliseconds;

// The fixture supplies the fake API as `api` and runs the commands through runCommand.
class DomainsTest : public APICommandTest {};

// MX fails with an old value in place, SPF passes but carries a problem code, DKIM is a list, and
// DMARC fails with two current values.
const std::string checkAnswer = R"({"dns_check":{"receiving_ready":false,"lookup_error":"","dns_host":"Cloudflare",
  "dns_host_guide":"https://guides.example/cf",
  "mx":{"type":"MX","host":"example.com","required":["10 mx1.quorvel.net","20 mx2.quorvel.net"],"current":["10 old.mx"],"passing":false},
  "spf":{"type":"TXT","host":"example.com","required":["v=spf1 include:spf.quorvel.net ~all"],"current":["v=spf1 a","v=spf1 mx"],"passing":true,"problem":"spf_several_records"},
  "dkim":[{"selector":"q1","type":"CNAME","host":"q1._domainkey.example.com","required":["q1.dkim.quorvel.net"],"current":[],"passing":false}],
  "dmarc":{"type":"TXT","host":"_dmarc.example.com","required":["v=DMARC1; p=none"],"current":["v=DMARC1; p=reject","v=DMARC1"],"passing":false}}})";

// Each required value gets its own row, and columns are padded to their widest cell plus three
// spaces: "missing" is 7 characters, so the column is 10 wide and "RESULT" gets four spaces. A
// failing DMARC record reads "recommended" where the other failing ones read "missing". The
// spf_several_records code becomes the Merge line, and several current values are joined with
// "and". Because receiving_ready is false, the text closes with the missing-records line that
// names dns_host.
const std::string checkReport =
    "Forwarding records\n"
    "RESULT    TYPE   HOST          VALUE\n"
    "missing   MX     example.com   10 mx1.quorvel.net\n"
    "missing   MX     example.com   20 mx2.quorvel.net\n"
    "found     TXT    example.com   v=spf1 include:spf.quorvel.net ~all\n"
    "MX example.com has 10 old.mx now. Replace it with the value above.\n"
    "TXT example.com has more than one SPF record. Merge them into the one above.\n"
    "\n"
    "Sending records\n"
    "RESULT        TYPE    HOST                        VALUE\n"
    "missing       CNAME   q1._domainkey.example.com   q1.dkim.quorvel.net\n"
    "recommended   TXT     _dmarc.example.com          v=DMARC1; p=none\n"
    "TXT _dmarc.example.com has v=DMARC1; p=reject and v=DMARC1 now. Replace it with the value above.\n"
    "\n"
    "Forwarding isn't active yet. Add the missing records at Cloudflare, then run `quorvel dns example.com` again.\n"
    "Guide for Cloudflare: https://guides.example/cf\n";

TEST_F(DomainsTest, DNSPrintsTheWholeReport) {
  api.expect("POST", "/v1/domains/example.com/dns-check", json(checkAnswer));
  auto r = runCommand({"dns", "example.com"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, checkReport);
  // The check is a POST with an empty body.
  EXPECT_EQ(api.requests().at(0).body, "");
}

TEST_F(DomainsTest, DNSStatusAndGuideLines) {
  // With no records, each header is padded only to its own width plus three spaces.
  const std::string emptySections =
      "Forwarding records\nRESULT   TYPE   HOST   VALUE\n\nSending records\nRESULT   TYPE   HOST   VALUE\n\n";
  struct Case {
    std::string check, tail;
  } cases[] = {
      {R"({"lookup_error":"timed out","receiving_ready":true,"dns_host":"Gandi"})",
       "The DNS lookup didn't finish: timed out\n"},
      {R"({"receiving_ready":true,"dns_host_guide":"https://g"})",
       "Forwarding is active.\nGuide for your DNS provider: https://g\n"},
      {R"({"dkim":null})",
       "Forwarding isn't active yet. Add the missing records at your DNS provider, then run `quorvel dns x.org` "
       "again.\n"},
      {R"({"lookup_error":"bad\u001b[31m"})", "The DNS lookup didn't finish: bad\\x1b[31m\n"},
  };
  // A lookup error replaces the status line even when receiving_ready is true. Without dns_host,
  // the text says "your DNS provider", and a guide line appears only when dns_host_guide is given.
  // A null dkim is taken as an empty list, and an escape character in the API's words prints as
  // \x1b.
  for (const auto& c : cases) {
    api.expect("POST", "/v1/domains/x.org/dns-check", json(R"({"dns_check":)" + c.check + "}"));
    auto r = runCommand({"dns", "x.org"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, emptySections + c.tail);
  }
}

TEST_F(DomainsTest, DNSInJSONAndItsFaults) {
  api.expect("POST", "/v1/domains/x.org/dns-check", json(R"({"dns_check":{"mx":{"b":1,"a":[]}},"z":null})"));
  auto raw = runCommand({"dns", "x.org", "-o", "json"});
  // JSON output is indented by two spaces and keeps the answer's key order (b before a), including
  // keys the report does not use, such as "z".
  EXPECT_EQ(raw.out, "{\n  \"dns_check\": {\n    \"mx\": {\n      \"b\": 1,\n      \"a\": []\n    }\n  },\n  \"z\": null\n}\n");
  // A dkim that is an object fails to decode even in JSON mode, and nothing reaches standard
  // output.
  api.expect("POST", "/v1/domains/x.org/dns-check", json(R"({"dns_check":{"dkim":{"not":"a list"}}})"));
  auto undecodable = runCommand({"dns", "x.org", "-o", "json"});
  EXPECT_EQ(undecodable.status, 1);
  EXPECT_EQ(undecodable.out, "");
  EXPECT_TRUE(undecodable.err.starts_with("Error: could not decode the API's answer: ")) << undecodable.err;
  auto noDomain = runCommand({"dns"});
  EXPECT_EQ(noDomain.err, "Error: accepts 1 arg(s), received 0\n");
}

// "/", space, "?", ";", "," and "#" are percent-encoded, and ü goes out as its UTF-8 bytes %C3%BC,
// while "=" and "." stay. "." and ".." pass unchanged.
TEST_F(DomainsTest, ADomainIsAlwaysOneEscapedPathSegment) {
  struct Case {
    std::string domain, path;
  } cases[] = {
      {"a/b c", "/v1/domains/a%2Fb%20c/dns-check"},
      {"..", "/v1/domains/../dns-check"},
      {".", "/v1/domains/./dns-check"},
      {"bü.de?x=1;y,z#f", "/v1/domains/b%C3%BC.de%3Fx=1%3By%2Cz%23f/dns-check"},
  };
  for (const auto& c : cases) {
    api.expect("POST", c.path, json(R"({"dns_check":{"receiving_ready":true}})"));
    auto r = runCommand({"dns", c.domain});
    EXPECT_EQ(r.status, 0) << c.domain << ": " << r.err;
  }
}

// b.org is banned and frozen, and it carries a removal time. a/b.com has a removal_at of "never",
// which is not a date, and lacks both flags.
const std::string twoDomains =
    R"({"data":[{"domain":"b.org","receiving_ready":true,"sending_ready":false,"banned":true,"frozen":true,)"
    R"("removal_at":"2027-01-01T20:00:00Z","x":"<&>"},{"domain":"a/b.com","receiving_ready":false,)"
    R"("sending_ready":true,"removal_at":"never"}],"has_more":false})";

TEST_F(DomainsTest, OverviewCountsEveryDomainAtOnceAndKeepsTheAPIOrder) {
  api.expect("GET", "/v1/domains?limit=250", json(twoDomains));
  // The first domain's counts answer last; the second domain's alias count fails.
  Reply slowAliases = json(R"({"total":12})");
  slowAliases.delay = milliseconds(300);
  Reply slowRules = json(R"({"total":3})");
  api.expect("GET", "/v1/domains/b.org/aliases/count", slowAliases);
  api.expect("GET", "/v1/domains/b.org/rules/count", slowRules);
  api.expect("GET", "/v1/domains/a%2Fb.com/aliases/count", json(R"({"detail":"no"})", 500));
  api.expect("GET", "/v1/domains/a%2Fb.com/rules/count", json(R"({"total":7,"other":"x"})"));
  auto r = runCommand({"overview"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The rows keep the API's order, not the order the counts finished in. banned prints as
  // "blocked". 20:00 UTC shows as the next day's date, so the date is converted out of UTC before
  // printing. The failed alias count shows as 0 instead of failing the command, the extra "other"
  // key is ignored, and the undatable "never" prints as "-".
  EXPECT_EQ(r.out,
            "DOMAIN    FORWARDING   SENDING      ALIASES   RULES   NOTE\n"
            "b.org     active       not active   12        3       blocked, frozen, removal on 2027-01-02\n"
            "a/b.com   not active   active       0         7       removal on -\n");
  // Each domain's alias count came before its rule count; the second domain did not wait for the first.
  std::vector<std::string> order;
  for (const auto& request : api.requests()) order.push_back(request.path);
  // The index of a path in arrival order; a path that never came gets order.size().
  auto position = [&](const std::string& path) { return std::find(order.begin(), order.end(), path) - order.begin(); };
  EXPECT_LT(position("/v1/domains/b.org/aliases/count"), position("/v1/domains/b.org/rules/count"));
  // b.org's rule request waits for its slow alias answer, so it comes after a/b.com's rule
  // request; this only holds if the domains are counted at the same time.
  EXPECT_LT(position("/v1/domains/a%2Fb.com/rules/count"), position("/v1/domains/b.org/rules/count"));
}

TEST_F(DomainsTest, OverviewFiltersAndEmptyLists) {
  struct Case {
    std::vector<std::string> args;
    std::string target, out;
  } cases[] = {
      {{"overview"}, "/v1/domains?limit=250", "No domain matches. Connect one with: quorvel connect <domain>\n"},
      {{"overview", "--find", ""}, "/v1/domains?limit=250", "No domain matches. Connect one with: quorvel connect <domain>\n"},
      {{"overview", "--find", "a b&c", "--needs-dns"}, "/v1/domains?limit=250&query=a+b%26c&receiving_ready=false",
       "No domain matches. Connect one with: quorvel connect <domain>\n"},
      {{"overview", "-o", "json", "--needs-dns=false"}, "/v1/domains?limit=250", "[]\n"},
  };
  for (const auto& c : cases) {
    api.expect("GET", c.target, json(R"({"data":[],"has_more":false})"));
    auto r = runCommand(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(DomainsTest, OverviewInJSONPrintsTheDomainsOfEveryPageWithoutCounts) {
  api.expect("GET", "/v1/domains?limit=250", json(R"({"data":[{"domain":"a.com","z":"<b>"}],"has_more":true,"next_cursor":"c 1"})"));
  // The cursor "c 1" is sent as c+1, placed before limit. The pages are joined into one array, and
  // no count is requested.
  api.expect("GET", "/v1/domains?cursor=c+1&limit=250", json(R"({"data":[{"domain":"b.com"}],"has_more":false})"));
  auto r = runCommand({"overview", "--output", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[\n  {\n    \"domain\": \"a.com\",\n    \"z\": \"\\u003cb\\u003e\"\n  },\n  {\n    \"domain\": \"b.com\"\n  }\n]\n");
}

TEST_F(DomainsTest, OverviewFailures) {
  // A domain that is a number, or a has_more that is a text, fails to decode.
  api.expect("GET", "/v1/domains?limit=250", json(R"({"data":[{"domain":5}],"has_more":false})"));
  auto undecodable = runCommand({"overview"});
  EXPECT_EQ(undecodable.status, 1);
  EXPECT_TRUE(undecodable.err.starts_with("Error: could not decode the API's answer: ")) << undecodable.err;
  api.expect("GET", "/v1/domains?limit=250", json(R"({"data":[],"has_more":"yes"})"));
  EXPECT_TRUE(runCommand({"overview"}).err.starts_with("Error: could not decode the API's answer: "));
  // Paging that never advances: an error, and no half of a list printed.
  api.expect("GET", "/v1/domains?limit=250", json(R"({"data":[{"domain":"a.com"}],"has_more":true,"next_cursor":"c"})"));
  // The second page names the same cursor again, so reading stops with an error and prints none of
  // the domains already read.
  api.expect("GET", "/v1/domains?cursor=c&limit=250", json(R"({"data":[{"domain":"b.com"}],"has_more":true,"next_cursor":"c"})"));
  auto looping = runCommand({"overview", "-o", "json"});
  EXPECT_EQ(looping.err, "Error: could not read the list: the API's paging did not advance\n");
  EXPECT_EQ(looping.out, "");
  // An extra word after overview is taken as an unknown subcommand.
  auto extra = runCommand({"overview", "x"});
  EXPECT_EQ(extra.err, "Error: unknown command \"x\" for \"quorvel overview\"\n");
}

TEST_F(DomainsTest, ConnectAddsTheDomainThenShowsItsReport) {
  api.expect("POST", "/v1/domains", json(R"({"domain":{"domain":"example.com"}})"));
  api.expect("POST", "/v1/domains/example.com/dns-check", json(checkAnswer));
  auto r = runCommand({"connect", "example.com", "--notify-to", "me@x.org", "--no-catch-all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "OK: connected example.com\n\nAdd these records at your DNS provider:\n" + checkReport);
  // The body's keys are sorted, and --no-catch-all sends catch_all false.
  EXPECT_EQ(api.requests().at(0).body, R"({"catch_all":false,"domain":"example.com","notices_to":"me@x.org"})");
}

// Only the POST is expected: in JSON mode connect prints the answer and runs no DNS check. An
// empty --notify-to leaves notices_to out, and --record-domain goes out as branded_dns.
TEST_F(DomainsTest, ConnectBodiesAndJSON) {
  api.expect("POST", "/v1/domains", json(R"({"id":1})"));
  auto r = runCommand({"connect", "x.org", "--record-domain", "dns.me.org", "--notify-to", "", "-o", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"id\": 1\n}\n");
  EXPECT_EQ(api.requests().at(0).body, R"({"branded_dns":"dns.me.org","domain":"x.org"})");
}

TEST_F(DomainsTest, ConnectWhoseCheckFailsKeepsItsOKLine) {
  api.expect("POST", "/v1/domains", json("{}"));
  api.expect("POST", "/v1/domains/x.org/dns-check", json(R"({"detail":"The check failed."})", 503));
  auto r = runCommand({"connect", "x.org"});
  EXPECT_EQ(r.status, 1);
  // The OK line stays on standard output when the check that follows fails with 503. The Error
  // line quotes the answer's detail, and the status is 1.
  EXPECT_EQ(r.out, "OK: connected x.org\n");
  EXPECT_EQ(r.err, "Error: The check failed.\n");
  EXPECT_EQ(api.requests().at(0).body, R"({"domain":"x.org"})");
}

TEST_F(DomainsTest, SettingsShowsTheDomain) {
  api.expect("GET", "/v1/domains/x.org",
             json(R"({"domain":{"domain":"x.org","created_at":"2026-05-01T20:00:00Z","receiving_ready":true,)"
                  R"("allow_backup_mx":true,"notices_to":"ops@x.org"}})"));
  // Without flags, settings only reads the domain. Each run takes the next unmet expectation, so
  // the second run gets the frozen answer.
  api.expect("GET", "/v1/domains/x.org", json(R"({"domain":{"domain":"x.org","frozen":true}})"));
  auto r = runCommand({"settings", "x.org"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Domain          x.org\n"
            "Connected       2026-05-02\n"
            "Forwarding      active\n"
            "Sending         not active\n"
            "Notices to      ops@x.org\n"
            "Record domain   -\n"
            "Backup MX       on\n");
  auto frozen = runCommand({"settings", "x.org"});
  // Missing fields print "-" or "not active", a missing allow_backup_mx prints "off", and frozen
  // adds a Note row.
  EXPECT_EQ(frozen.out,
            "Domain          x.org\nConnected       -\nForwarding      not active\nSending         not active\n"
            "Notices to      -\nRecord domain   -\nBackup MX       off\nNote            frozen\n");
}

// Without a backup MX flag nothing is sent for it. An empty --notify-to is still sent, here as an
// empty notices_to, unlike connect, which leaves it out. Keys are sorted.
TEST_F(DomainsTest, SettingsSendsOnlyWhatWasGiven) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  } cases[] = {
      {{"--notify-to", ""}, R"({"notices_to":""})"},
      {{"--backup-mx", "off", "--record-domain=r.org"}, R"({"allow_backup_mx":false,"branded_dns":"r.org"})"},
      {{"--backup-mx=on"}, R"({"allow_backup_mx":true})"},
  };
  for (const auto& c : cases) {
    api.expect("PUT", "/v1/domains/x.org", json(R"({"domain":{}})"));
    std::vector<std::string> args = {"settings", "x.org"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = runCommand(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK: saved the settings of x.org\n");
    EXPECT_EQ(api.requests().back().body, c.body);
  }
  api.expect("PUT", "/v1/domains/x.org", json(R"({"domain":{"a":1}})"));
  EXPECT_EQ(runCommand({"settings", "x.org", "--notify-to=a@b.c", "-o", "json"}).out, "{\n  \"domain\": {\n    \"a\": 1\n  }\n}\n");
}

TEST_F(DomainsTest, SettingsRefusesABadBackupMXBeforeAnyRequest) {
  // Only exact lowercase on or off is taken. The check comes before any request, even with a valid
  // --notify-to beside it.
  for (auto value : {"On", "yes", " on", ""}) {
    auto r = runCommand({"settings", "x.org", "--backup-mx", value, "--notify-to", "a@b.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("Error: --backup-mx takes on or off, not \"") + value + "\".\n");
  }
  EXPECT_TRUE(api.requests().empty());
}

TEST_F(DomainsTest, TheAPIsWordsReachTheErrorLineHarmless) {
  api.expect("DELETE", "/v1/domains/x.org",
             json(R"({"detail":"\u001b]52;c;aGk=\u0007gone\r","errors":[{"field":"na\u001bme","detail":"a\u009bb\tc"}]})", 422));
  auto r = runCommand({"disconnect", "x.org", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: \\x1b]52;c;aGk=\\x07gone\\r\n  na\\x1bme: a\\u009bb\\tc\n");
}

TEST_F(DomainsTest, DisconnectAsksForTheDomainFirst) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    bool deletes;
    std::string out, err;
  } cases[] = {
      {{"disconnect", "x.org"}, "  x.org \n", true, "OK: disconnected x.org. We no longer forward its email.\n",
       "Type x.org to confirm: "},
      {{"disconnect", "x.org", "-o", "json"}, "x.org", true, "", "Type x.org to confirm: "},
      {{"disconnect", "x.org", "--yes"}, "", true, "OK: disconnected x.org. We no longer forward its email.\n", ""},
      {{"disconnect", "x.org"}, "X.ORG\n", false, "",
       "Type x.org to confirm: Error: Nothing changed. Type x.org exactly, or pass --yes.\n"},
      {{"disconnect", "x.org"}, "", false, "",
       "Type x.org to confirm: Error: Nothing changed. Type x.org exactly, or pass --yes.\n"},
      {{"disconnect", ""}, "\n", false, "",
       "Error: Nothing changed. The name to confirm is empty, so it cannot be typed back; pass --yes to go ahead.\n"},
  };
  for (const auto& c : cases) {
    // Only the cases that confirm expect the DELETE.
    if (c.deletes) api.expect("DELETE", "/v1/domains/x.org", Reply{204, "", {}, {}});
    // The typed answer is trimmed of surrounding spaces but must match in case. No input at all
    // fails like a wrong answer. An empty name is refused before any prompt, because it could not
    // be typed back. --yes skips the prompt, and JSON mode prints nothing on success.
    auto r = runCommand(c.args, c.input);
    EXPECT_EQ(r.status, c.deletes ? 0 : 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  unsetenv("QUORVEL_API_KEY");
  // The error shows no prompt, so a missing key is found before confirmation is asked for.
  auto noKey = runCommand({"disconnect", "x.org"}, "x.org\n");
  EXPECT_EQ(noKey.err, "Error: No API key. `quorvel key save` stores one; QUORVEL_API_KEY overrides it.\n");
}

}  // namespace
}  // namespace quorvel::testing
