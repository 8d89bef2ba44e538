// Decoding API answers into records: every key of every record, missing and null keys, values of the wrong
// type named by their path, whole numbers, optional parts and very deep input.
#include "httpapi/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "rawjson/rawjson.h"

namespace quorvel::httpapi {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Decodes json into a default-constructed R. If decodeInto reports failure, it records a failing
// expectation that carries the error message and the input. The record comes back either way, so
// the checks that follow still run and show which fields went wrong.
template <class R>
R decoded(std::string_view json) {
  R record;
  auto result = decodeInto(json, record);
  EXPECT_TRUE(result) << result.error().message() << "\n" << json;
  return record;
}

// Returns the decoder's error message, or the marker "(decoded)" on success. Tests can then
// compare whole messages with EXPECT_EQ and spot an unexpected success by that marker.
template <class R>
std::string decodeError(std::string_view json) {
  R record;
  auto result = decodeInto(json, record);
  return result ? "(decoded)" : result.error().message();
}

// Sets every key of the account answer to a distinct value, so a key that is dropped or mapped to
// the wrong field makes a check fail. The account sits under the "account" wrapper key, and
// snake_case keys map to fields, e.g. "aliases_per_domain" to AliasesPerDomain.
TEST(Records, ReadsEveryKeyOfTheAccount) {
  auto a = decoded<AccountAnswer>(R"({"account":{"email":"me@example.com",
      "plan":{"title":"Pro","cycle":"yearly","limits":{"domains":10,"aliases_per_domain":200,"rules_per_domain":30,
              "forwards_a_month":50000,"sends_a_month":2000,"log_days":30}},
      "subscription":{"renews_at":"2025-01-01T00:00:00Z","ends_at":"2025-02-01T00:00:00Z"}}})").account;
  EXPECT_EQ(a.Email, "me@example.com");
  EXPECT_EQ(a.Plan.Title, "Pro");
  EXPECT_EQ(a.Plan.Cycle, "yearly");
  const PlanLimits& l = a.Plan.Limits;
  // The six limits are compared as one vector, in the field order Domains to LogDays, so a single
  // failure prints all of them and shows any swap.
  EXPECT_EQ(std::vector<int64_t>({l.Domains, l.AliasesPerDomain, l.RulesPerDomain, l.ForwardsAMonth, l.SendsAMonth,
                                  l.LogDays}),
            std::vector<int64_t>({10, 200, 30, 50000, 2000, 30}));
  EXPECT_EQ(a.Subscription.RenewsAt, "2025-01-01T00:00:00Z");
  EXPECT_EQ(a.Subscription.EndsAt, "2025-02-01T00:00:00Z");

  // The sign-in link is decoded at the top level, with no wrapper key.
  auto link = decoded<SignInLink>(R"({"url":"https://app.example/s/x","expires_at":"2025-01-01T00:10:00Z"})");
  EXPECT_EQ(link.URL, "https://app.example/s/x");
  EXPECT_EQ(link.ExpiresAt, "2025-01-01T00:10:00Z");
}

TEST(Records, ReadsEveryKeyOfDomainsAndTheirDNS) {
  // All five flags are sent as true, so the combined check fails if any one of them was not read.
  auto d = decoded<DomainAnswer>(R"({"domain":{"domain":"a.com","receiving_ready":true,"sending_ready":true,
      "banned":true,"frozen":true,"notices_to":"n@a.com","allow_backup_mx":true,"branded_dns":"mail.a.com",
      "removal_at":"2025-03-01T00:00:00Z","created_at":"2024-01-01T00:00:00Z"}})").domain;
  EXPECT_EQ(d.Name, "a.com");
  EXPECT_TRUE(d.ReceivingReady && d.SendingReady && d.Banned && d.Frozen && d.AllowBackupMX);
  EXPECT_EQ(d.NoticesTo, "n@a.com");
  EXPECT_EQ(d.BrandedDNS, "mail.a.com");
  EXPECT_EQ(d.RemovalAt, "2025-03-01T00:00:00Z");
  EXPECT_EQ(d.CreatedAt, "2024-01-01T00:00:00Z");

  // In this answer spf carries only a type, dmarc only a host and the second dkim item only a
  // selector. Their other fields are left at their defaults and are not checked.
  auto c = decoded<DNSCheckAnswer>(R"({"dns_check":{"receiving_ready":true,"lookup_error":"timeout",
      "dns_host":"Cloudflare","dns_host_guide":"https://g/cf",
      "mx":{"type":"MX","host":"a.com","required":["10 mx1"],"current":["10 old","20 old"],"passing":true,"problem":"p"},
      "spf":{"type":"TXT"},"dkim":[{"selector":"q1","host":"q1._domainkey.a.com"},{"selector":"q2"}],
      "dmarc":{"host":"_dmarc.a.com"}}})").dns_check;
  EXPECT_TRUE(c.ReceivingReady);
  EXPECT_EQ(c.LookupError, "timeout");
  EXPECT_EQ(c.DNSHost, "Cloudflare");
  EXPECT_EQ(c.DNSHostGuide, "https://g/cf");
  EXPECT_EQ(c.MX.Type, "MX");
  EXPECT_EQ(c.MX.Host, "a.com");
  EXPECT_THAT(c.MX.Required, ElementsAre("10 mx1"));
  EXPECT_THAT(c.MX.Current, ElementsAre("10 old", "20 old"));
  EXPECT_TRUE(c.MX.Passing);
  EXPECT_EQ(c.MX.Problem, "p");
  EXPECT_EQ(c.SPF.Type, "TXT");
  // ASSERT rather than EXPECT, because the indexed reads below would go past the end if fewer than
  // two items came back.
  ASSERT_EQ(c.DKIM.size(), 2u);
  EXPECT_EQ(c.DKIM[0].Selector, "q1");
  EXPECT_EQ(c.DKIM[0].Host, "q1._domainkey.a.com");
  EXPECT_EQ(c.DKIM[1].Selector, "q2");
  EXPECT_EQ(c.DMARC.Host, "_dmarc.a.com");
}

TEST(Records, ReadsEveryKeyOfAliasesRulesAndCredentials) {
  auto a = decoded<Alias>(R"({"id":7,"alias":"info","destinations":[{"type":"email","address":"x@y.z"},
      {"type":"webhook","address":"https://h/"}],"enabled":true,"paused_handling":"queue","important_only":true,
      "reply_from_alias":true})");
  EXPECT_EQ(a.ID, 7);
  EXPECT_EQ(a.Alias, "info");
  ASSERT_EQ(a.Destinations.size(), 2u);
  EXPECT_EQ(a.Destinations[1].Type, "webhook");
  EXPECT_EQ(a.Destinations[1].Address, "https://h/");
  EXPECT_TRUE(a.Enabled && a.ImportantOnly && a.ReplyFromAlias);
  EXPECT_EQ(a.PausedHandling, "queue");

  // "case" is null inside config and must still appear in Config with empty text.
  auto r = decoded<RuleAnswer>(R"({"rule":{"id":"r1","type":"subject","position":2,"active":true,"frozen":true,
      "config":{"contains":"invoice","case":null},"action":"forward","destinations":[{"type":"email","address":"a@b.c"}]}})").rule;
  EXPECT_EQ(r.ID, "r1");
  EXPECT_EQ(r.Type, "subject");
  EXPECT_EQ(r.Position, 2);
  EXPECT_TRUE(r.Active && r.Frozen);
  // Config is walked in key order, so "case" comes before "contains" even though the JSON sends
  // "contains" first.
  EXPECT_THAT(r.Config, ElementsAre(Pair("case", ""), Pair("contains", "invoice")));
  EXPECT_EQ(r.Action, "forward");
  ASSERT_EQ(r.Destinations.size(), 1u);
  EXPECT_EQ(r.Destinations[0].Address, "a@b.c");

  // A wildcard entry in sends_as is kept as plain text, in the order sent.
  auto c = decoded<Credential>(R"({"id":3,"username":"u","created_at":"t1","sent_this_month":12,
      "sends_as":["a@b.c","*@b.c"],"expires_at":"t2"})");
  EXPECT_EQ(c.ID, 3);
  EXPECT_EQ(c.Username, "u");
  EXPECT_EQ(c.CreatedAt, "t1");
  EXPECT_EQ(c.SentThisMonth, 12);
  EXPECT_THAT(c.SendsAs, ElementsAre("a@b.c", "*@b.c"));
  EXPECT_EQ(c.ExpiresAt, "t2");

  // smtp_settings is an optional part, so its presence is asserted before it is dereferenced.
  auto s = decoded<SMTPSettingsAnswer>(R"({"smtp_settings":{"host":"smtp.q","port":587,"security":"starttls","login":"l"}})");
  ASSERT_TRUE(s.smtp_settings);
  EXPECT_EQ(s.smtp_settings->Host, "smtp.q");
  EXPECT_EQ(s.smtp_settings->Port, 587);
  EXPECT_EQ(s.smtp_settings->Security, "starttls");
  EXPECT_EQ(s.smtp_settings->Login, "l");
}

TEST(Records, ReadsEveryKeyOfLogsAndSending) {
  // Destination and StoredMessage are optional parts and are asserted present before use. Sender
  // and Recipient are plain nested records, and authentication and events are lists of records.
  auto logs = decoded<LogEntriesAnswer>(R"({"data":[{"id":"l1","created_at":"t","subject":"Hi",
      "sender":{"name":"S","email":"s@x"},"recipient":{"name":"R","email":"r@x"},"destination":{"email":"d@x"},
      "message_id":"<m@x>","kind":"forward","stored_message":{"link":"https://l","link_expires_at":"t2"},
      "authentication":[{"method":"spf","result":"pass","domain":"x"}],
      "events":[{"created_at":"t3","status":"delivered","message":"250 ok","remote_host":"mx.x"}]}]})").data;
  ASSERT_EQ(logs.size(), 1u);
  const LogEntry& e = logs[0];
  EXPECT_EQ(e.ID, "l1");
  EXPECT_EQ(e.CreatedAt, "t");
  EXPECT_EQ(e.Subject, "Hi");
  EXPECT_EQ(e.Sender.Name, "S");
  EXPECT_EQ(e.Sender.Email, "s@x");
  EXPECT_EQ(e.Recipient.Email, "r@x");
  ASSERT_TRUE(e.Destination);
  EXPECT_EQ(e.Destination->Email, "d@x");
  EXPECT_EQ(e.MessageID, "<m@x>");
  EXPECT_EQ(e.Kind, "forward");
  ASSERT_TRUE(e.StoredMessage);
  EXPECT_EQ(e.StoredMessage->Link, "https://l");
  EXPECT_EQ(e.StoredMessage->LinkExpiresAt, "t2");
  ASSERT_EQ(e.Authentication.size(), 1u);
  EXPECT_EQ(e.Authentication[0].Method, "spf");
  EXPECT_EQ(e.Authentication[0].Result, "pass");
  EXPECT_EQ(e.Authentication[0].Domain, "x");
  ASSERT_EQ(e.Events.size(), 1u);
  EXPECT_EQ(e.Events[0].CreatedAt, "t3");
  EXPECT_EQ(e.Events[0].Status, "delivered");
  EXPECT_EQ(e.Events[0].Message, "250 ok");
  EXPECT_EQ(e.Events[0].RemoteHost, "mx.x");

  // A queued email holds a list of per-recipient logs, each pairing a recipient with its log id.
  auto q = decoded<QueuedEmail>(R"({"logs":[{"recipient":"a@x","log_id":"l9"}],"status":"scheduled","send_at":"t"})");
  ASSERT_EQ(q.Logs.size(), 1u);
  EXPECT_EQ(q.Logs[0].Recipient, "a@x");
  EXPECT_EQ(q.Logs[0].LogID, "l9");
  EXPECT_EQ(q.Status, "scheduled");
  EXPECT_EQ(q.SendAt, "t");

  auto t = decoded<Template>(R"({"id":"t1","label":"Welcome","subject":"Hello","updated_at":"t"})");
  EXPECT_EQ(t.ID, "t1");
  EXPECT_EQ(t.Label, "Welcome");
  EXPECT_EQ(t.Subject, "Hello");
  EXPECT_EQ(t.UpdatedAt, "t");

  auto s = decoded<ScheduledSend>(R"({"log_id":"l1","domain":"x","recipient":"r","sender":"s","send_at":"t",
      "status":"failed","reason":"bounced"})");
  EXPECT_EQ(s.LogID, "l1");
  EXPECT_EQ(s.Domain, "x");
  EXPECT_EQ(s.Recipient, "r");
  EXPECT_EQ(s.Sender, "s");
  EXPECT_EQ(s.SendAt, "t");
  EXPECT_EQ(s.Status, "failed");
  EXPECT_EQ(s.Reason, "bounced");

  // status must read as the whole number 422, and each field error must keep its own detail apart
  // from the top-level one.
  auto p = decoded<Problem>(R"({"status":422,"code":"c","detail":"d","errors":[{"field":"f","detail":"fd"}]})");
  EXPECT_EQ(p.Status, 422);
  EXPECT_EQ(p.Code, "c");
  EXPECT_EQ(p.Detail, "d");
  ASSERT_EQ(p.Errors.size(), 1u);
  EXPECT_EQ(p.Errors[0].Field, "f");
  EXPECT_EQ(p.Errors[0].Detail, "fd");
}

// A key holding null reads like a missing key, and the field keeps its default. An unknown key is
// skipped whatever it holds, even nested lists and objects.
TEST(Records, MissingNullAndUnknownKeysLeaveFieldsEmpty) {
  auto d = decoded<Domain>(R"({"domain":null,"banned":null,"created_at":"t","future_key":{"a":[1,2,{"b":null}]}})");
  EXPECT_EQ(d.Name, "");
  EXPECT_FALSE(d.Banned);
  EXPECT_EQ(d.CreatedAt, "t");

  // A null item in destinations still counts as an item with empty fields, so the list keeps the
  // JSON length of two. A null id reads as 0.
  auto a = decoded<Alias>(R"({"destinations":[null,{"type":"email"}],"id":null})");
  EXPECT_EQ(a.ID, 0);
  ASSERT_EQ(a.Destinations.size(), 2u);
  EXPECT_EQ(a.Destinations[0].Type, "");
  EXPECT_EQ(a.Destinations[1].Type, "email");

  // A null answer reads as an object without keys.
  EXPECT_EQ(decoded<CountAnswer>("null").total, 0);
  // Whitespace around the top-level object is accepted.
  EXPECT_EQ(decoded<CountAnswer>(" {} ").total, 0);
  // A null optional part stays absent; it does not become an empty record.
  EXPECT_FALSE(decoded<SMTPSettingsAnswer>(R"({"smtp_settings":null})").smtp_settings);
}

// An optional part is present as soon as its key holds an object, even an empty one. null or a
// missing key leaves it absent. No case sends stored_message, so StoredMessage must stay absent
// throughout.
TEST(Records, OptionalPartsArePresentOnlyWhenSent) {
  const std::pair<const char*, bool> cases[] = {
      {R"({})", false},
      {R"({"destination":null})", false},
      {R"({"destination":{}})", true},
      {R"({"destination":{"email":"d@x"}})", true},
  };
  for (const auto& [json, present] : cases) {
    auto e = decoded<LogEntry>(json);
    EXPECT_EQ(e.Destination.has_value(), present) << json;
    EXPECT_FALSE(e.StoredMessage.has_value()) << json;
  }
}

// Pairs each input with a decode function bound to a record type, so one table covers Account,
// Alias, Rule and the answer wrappers alike.
struct BadCase {
  std::string json;
  std::function<std::string(std::string_view)> decode;
  std::string message;
};

// Each message names the full path to the wrong value: dots join object keys and brackets give
// zero-based list positions. For example, the second destination's address is
// "destinations[1].address".
TEST(Records, AWrongValueFailsTheDecodeNamingItsKey) {
  const BadCase cases[] = {
      {R"({"email":5})", decodeError<Account>, R"(key "email" holds a number, not a text)"},
      {R"({"plan":{"limits":{"domains":"10"}}})", decodeError<Account>,
       R"(key "plan.limits.domains" holds a text, not a whole number)"},
      {R"({"plan":[]})", decodeError<Account>, R"(key "plan" holds a list, not an object)"},
      {R"({"enabled":"yes"})", decodeError<Alias>, R"(key "enabled" holds a text, not a true/false value)"},
      {R"({"destinations":{}})", decodeError<Alias>, R"(key "destinations" holds an object, not a list)"},
      {R"({"destinations":[{},{"address":false}]})", decodeError<Alias>,
       R"(key "destinations[1].address" holds a true/false value, not a text)"},
      {R"({"dns_check":{"dkim":[{"required":["a",3]}]}})", decodeError<DNSCheckAnswer>,
       R"(key "dns_check.dkim[0].required[1]" holds a number, not a text)"},
      {R"({"config":{"a":1}})", decodeError<Rule>, R"(key "config.a" holds a number, not a text)"},
      {R"({"config":"a=1"})", decodeError<Rule>, R"(key "config" holds a text, not an object)"},
      {R"({"data":[{"destination":"d@x"}]})", decodeError<LogEntriesAnswer>,
       R"(key "data[0].destination" holds a text, not an object)"},
      {R"({"smtp_settings":{"port":"587"}})", decodeError<SMTPSettingsAnswer>,
       R"(key "smtp_settings.port" holds a text, not a whole number)"},
      // The top level must be an object, and JSON at all.
      {R"([{"total":1}])", decodeError<CountAnswer>, "the answer holds a list, not an object"},
      {R"("text")", decodeError<CountAnswer>, "the answer holds a text, not an object"},
  };
  // Messages are compared whole, so any change to their wording breaks these cases.
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.json), c.message) << c.json;

  // Empty input, non-JSON text, an unclosed object and trailing characters must all fail. Only the
  // failure is checked here, not the message.
  for (const char* invalid : {"", "<html>", R"({"total":1)", R"({"total":1} x)"}) {
    EXPECT_NE(decodeError<CountAnswer>(invalid), "(decoded)") << invalid;
  }
}

TEST(Records, AWholeNumberIsAnIntegerWithinInt64) {
  // Both ends of the int64 range must read exactly, and "-0" must read as 0.
  const std::pair<const char*, int64_t> good[] = {
      {"0", 0}, {"-0", 0}, {"-7", -7}, {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
  for (const auto& [number, value] : good) {
    EXPECT_EQ(decoded<CountAnswer>(std::string(R"({"total":)") + number + "}").total, value) << number;
  }
  // The reasons differ by case. A number with a real fraction (3.5, -0.25) gets the fraction
  // reason. One written with a point or exponent but still whole (1e3, 2.0) gets the notation
  // reason, and so does 1e-400. Values just past either int64 end, 1e300, and one past the largest
  // unsigned 64-bit value all get the range reason.
  const std::pair<const char*, std::string> bad[] = {
      {"3.5", "a number with a fraction is not a whole number"},
      {"-0.25", "a number with a fraction is not a whole number"},
      {"1e3", "a number written with a decimal point or an exponent is not a whole number"},
      {"2.0", "a number written with a decimal point or an exponent is not a whole number"},
      {"9223372036854775808", "the number is out of the range of a whole number"},
      {"-9223372036854775809", "the number is out of the range of a whole number"},
      {"1e300", "the number is out of the range of a whole number"},
      {"18446744073709551616", "the number is out of the range of a whole number"},
      {"1e-400", "a number written with a decimal point or an exponent is not a whole number"},
  };
  for (const auto& [number, reason] : bad) {
    // These reasons come with the prefix "cannot read key" and the key name. A value of the wrong
    // JSON type, as at the next check, instead gets the "holds a ..., not ..." form.
    EXPECT_EQ(decodeError<CountAnswer>(std::string(R"({"total":)") + number + "}"),
              "cannot read key \"total\": " + reason)
        << number;
  }
  EXPECT_EQ(decodeError<CountAnswer>(R"({"total":"3"})"), R"(key "total" holds a text, not a whole number)");
}

// Each invalid byte becomes one replacement character. 0xFF is never valid in UTF-8, and 0xC3
// begins a two-byte sequence that 'b' does not continue, so two replacements stand between 'a' and
// 'b'.
TEST(Records, InvalidUTF8InATextBecomesU_FFFD) {
  EXPECT_EQ(decoded<Template>("{\"label\":\"a\xff\xc3" "b\"}").Label, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
  // A valid two-byte sequence is kept unchanged.
  EXPECT_EQ(decoded<Template>("{\"label\":\"\xc3\xa9\"}").Label, "\xc3\xa9");
}

TEST(Records, TextsAndKeysAreDecodedFromTheirEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"label":"q\"b\\s\/n\nt\tr\rb\bf\f"})", "q\"b\\s/n\nt\tr\rb\bf\f"},
      {R"({"label":"caf\u00e9 \u20AC"})", "caf\xC3\xA9 \xE2\x82\xAC"},
      {R"({"label":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},                        // a surrogate pair: one code point
      {R"({"label":"a\ud800b\udc00"})", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},          // lone surrogates
      {R"({"label":"nul\u0000"})", std::string("nul\0", 4)},
      {R"({"\u006cabel":"escaped key"})", "escaped key"},
      {R"({"Label":"other case","label":null})", ""},                             // keys match exactly
      {R"({"label":"first","label":"last"})", "last"},                            // the last of repeated keys
      {"\xEF\xBB\xBF{\"label\":\"after a byte-order mark\"}", "after a byte-order mark"},
      {R"( {"label" : "spaced" , "id" : "t1" } )", "spaced"},
  };
  // Keys are matched after their escapes are decoded, and case-sensitively. When a key repeats,
  // the last value wins. A leading byte-order mark and whitespace between tokens are skipped.
  for (const auto& [json, label] : cases) EXPECT_EQ(decoded<Template>(json).Label, label) << json;
}

// Each input is malformed JSON, and the expected message is the syntax error. Values that would
// fail as record fields, such as "id" holding a list after -1e400, are never reached.
TEST(Records, InvalidJSONAnywhereFailsBeforeAnyValueIsRead) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end of JSON input"},
      {R"({"id":5,"label":"x")", "unexpected end of JSON input"},
      {R"({"id":5} x)", "invalid character 'x' after top-level value"},
      {R"({"id":5,"future":[1,]})", "invalid character ']' looking for beginning of value"},
      {R"({"id":5,"future":tru})", "invalid character '}' in literal true (expecting 'e')"},
      {"{\"id\":5,\"label\":\"a\tb\"}", "invalid character '\\t' in string literal"},
      {R"({"id":5,"label":"\x"})", "invalid character 'x' in string escape code"},
      {R"({"id":5 "label":"x"})", "invalid character '\"' after object key:value pair"},
      // A number too large for a double stops the reading where it stands, in any key.
      {R"({"future":-1e400,"id":[})", "number overflow parsing '-1e400'"},
  };
  for (const auto& [json, message] : cases) EXPECT_EQ(decodeError<Template>(json), message) << json;
  // With valid JSON, the first wrong value in the record's own key order is the one named.
  EXPECT_EQ(decodeError<Alias>(R"({"alias":5,"id":"x"})"), R"(key "id" holds a text, not a whole number)");
}

// The record must keep its old Name after a failed decode, even though "domain" holds valid text.
// That key comes before "banned", whose text value fails.
TEST(Records, AFailedDecodeLeavesTheRecordAsItWas) {
  Domain d;
  d.Name = "kept";
  EXPECT_FALSE(decodeInto(R"({"domain":"new","banned":"no"})", d));
  EXPECT_EQ(d.Name, "kept");
}

// Texts with an escape or a byte above ASCII at every place of short and long texts: plain ones are taken whole,
// the others decoded, whatever their length.
TEST(Records, TextsDecodeAlikeAtAnyLengthAndPlace) {
  const std::pair<std::string, std::string> specials[] = {
      {"\\n", "\n"}, {"\\\"", "\""}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"}, {"\\u00e9", "\xC3\xA9"}};
  // Every length from 0 to 40 with every insert position from 0 to that length; length 3, for
  // example, tries positions 0 to 3 with each of the five specials. Short and long texts both pass
  // through whatever path the decoder takes for them.
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string plain(length, 'x');
    EXPECT_EQ(decoded<Template>(R"({"label":")" + plain + "\"}").Label, plain);
    for (std::size_t at = 0; at <= length; ++at) {
      for (const auto& [written, text] : specials) {
        const std::string json = R"({"label":")" + plain.substr(0, at) + written + plain.substr(at) + "\"}";
        EXPECT_EQ(decoded<Template>(json).Label, plain.substr(0, at) + text + plain.substr(at)) << json;
      }
    }
  }
}

// Compares each Alias field this test fills, including every destination's type and address in
// order. A differing destination count fails at once, before any items are indexed.
bool sameAlias(const Alias& a, const Alias& b) {
  if (a.Destinations.size() != b.Destinations.size()) return false;
  for (std::size_t i = 0; i < a.Destinations.size(); ++i) {
    if (a.Destinations[i].Type != b.Destinations[i].Type || a.Destinations[i].Address != b.Destinations[i].Address) {
      return false;
    }
  }
  return a.ID == b.ID && a.Alias == b.Alias && a.Enabled == b.Enabled && a.PausedHandling == b.PausedHandling &&
         a.ImportantOnly == b.ImportantOnly && a.ReplyFromAlias == b.ReplyFromAlias;
}

// The items of a list are read one after another into one record: each must come out as if read on its own, with
// nothing left from the one before, and a failed one must leave the record as it was.
TEST(Records, ListItemsReadIntoOneRecordAsIfEachWereReadAlone) {
  // Items cover long texts, nulls for whole lists and fields, failing values, escaped and repeated
  // keys, unknown nested keys, loose whitespace, the bare number 7 and a final empty object.
  const std::string page = R"({"data":[)"
      R"({"id":1,"alias":"a-long-name-past-the-short-text-room","enabled":true,"important_only":true,)"
      R"("reply_from_alias":true,"paused_handling":"bounce","destinations":[)"
      R"({"type":"email","address":"first-long-address@mail.example.org"},)"
      R"({"type":"webhook","address":"https://hooks.example.net/in/a-long-path"}]},)"
      R"({"id":2,"alias":"b","destinations":[{"address":"x@y"}]},)"
      R"({"alias":null,"destinations":null,"paused_handling":null,"enabled":null},)"
      R"({"id":"not a number","alias":"failed"},)"
      R"({"id":4,"destinations":[{},{"type":"email"},{"address":"z@w","type":"webhook"}],"enabled":false},)"
      R"({"\u0069d":5,"destinations":[],"alias":"c","alias":"last"},)"
      // Items that the quick reading of plain items leaves to the record reader, beside plain ones written loosely.
      R"({"id":6,"alias":"caf\u00e9 \"x\"","destinations":[{"type":"email","address":"jörg@example.org"}]},)"
      R"({"id":7,"destinations":[null,{"\u0074ype":"webhook","address":"a@b","priority":1}]},)"
      R"({"id":1e3},{"id":9223372036854775808},{"id":-9223372036854775808,"alias":"min"},)"
      R"({"id":8,"enabled":"yes"},{"id":9,"paused_handling":false},{"id":10,"destinations":{}},)"
      R"({"id":11,"destinations":[{"type":5,"type":"email","address":"t@u"}],"created_at":1e400},)"
      R"( { "id" : 12 , "alias" : "spaced" , "destinations" : [ { "type" : "email" , "address" : null } , { } ] } ,)"
      R"({"id":13,"destinations":[{"type":"email","address":"v@w","extra":{"a":[1]}}],"\u0061lias":"escaped key"},)"
      R"({"note":"a \"quoted\" \\ text","id":14,"destinations":[{"label":"x","address":"p@q"}],"n":-1.5,"t":true},)"
      R"({"id":15,"naïve":1},{"id":16,"meta":{"id":99}},)"
      R"(7,)"
      R"({})"
      R"(]})";
  rawjson::PageView split;
  // The page must split into items before any item is checked.
  ASSERT_TRUE(rawjson::splitPage(page, split));
  // One record is reused across all items, so a field left over from an earlier item would show as
  // a mismatch.
  Alias reused;
  for (const rawjson::ItemView& item : split.items) {
    Alias alone;
    // The reference result: the same item text decoded alone into a fresh record.
    auto expected = decodeInto(item.text, alone);
    // Kept so that a failed item can be checked to leave the reused record exactly as it was.
    const Alias before = reused;
    auto read = decodeListItem(item, reused);
    // Both ways of reading must agree on success. On failure they must give the same message, and
    // the record must be unchanged.
    ASSERT_EQ(read.has_value(), expected.has_value()) << item.text;
    if (!read) {
      EXPECT_EQ(read.error().message(), expected.error().message());
      EXPECT_TRUE(sameAlias(reused, before)) << item.text;
      continue;
    }
    EXPECT_TRUE(sameAlias(reused, alone)) << item.text;
  }
}

// 100000 levels of nesting must not crash. Under an unknown key they are skipped and total is
// still read as 4. Under total they give a type error that names a list. Left unclosed, they must
// make the decode fail.
TEST(Records, VeryDeepInputDoesNotCrash) {
  const size_t depth = 100000;
  std::string deep = std::string(depth, '[') + std::string(depth, ']');
  auto count = decoded<CountAnswer>(R"({"future":)" + deep + R"(,"total":4})");
  EXPECT_EQ(count.total, 4);
  EXPECT_EQ(decodeError<CountAnswer>(R"({"total":)" + deep + "}"), R"(key "total" holds a list, not a whole number)");
  EXPECT_NE(decodeError<CountAnswer>(R"({"total":)" + std::string(depth, '[') + "}"), "(decoded)");
}

}  // namespace
}  // namespace quorvel::httpapi
