// The SMTP credential commands against the fake API, and the operations they are built from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "commands/credentials.h"
#include "api_command_test.h"

namespace quorvel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Fixture for the credential commands; body(index) parses the body of the fake API's request at
// that position, counted over every command run in the test so far, and at() throws when fewer
// requests were made.
class CredentialsTest : public APICommandTest {
 protected:
  // The body of the request numbered index, decoded.
  nlohmann::json body(size_t index) const { return nlohmann::json::parse(api.requests().at(index).body); }
};

// First page of a listing; later pages put the cursor before the limit, as at 383 and 505.
const std::string listTarget = "/v1/domains/x.org/credentials?limit=250";
// Two credentials for show, edit and revoke: orders (id 7) has four sends_as, three at x.org and
// one elsewhere, for the "and 1 more" cut; Ada (id 9) has an unparsable created_at, no
// sent_this_month and a null expires_at, which show prints as "-", 0 and "never".
const std::string twoCredentials =
    R"({"data":[{"id":7,"username":"orders","created_at":"2026-03-01T20:00:00Z","sent_this_month":12,)"
    R"("sends_as":["orders@x.org","help@x.org","a@other.org","b@x.org"],"expires_at":"2026-12-31T20:00:00Z"},)"
    R"({"id":9,"username":"Ada","created_at":"bad","sends_as":[],"expires_at":null}],"has_more":false})";
// Reply carrying smtp_settings, which every command prints as smtpLines; the "starttls" value is
// printed upper case after the port.
const std::string smtpAnswer =
    R"({"id":9,"smtp_settings":{"host":"smtp.quorvel.net","port":587,"security":"starttls","login":"ada@x.org"}})";
// The settings block printed after a create or save, its values aligned in one column.
const std::string smtpLines =
    "Server          smtp.quorvel.net\n"
    "Port            587, STARTTLS\n"
    "Username        ada@x.org\n";

// Each password must be 24 characters, all from passwordAlphabet, which holds 57 characters and
// none of 0, 1, I, O or l; two calls in a row must differ.
TEST(GeneratePassword, TwentyFourCharactersOfTheAlphabetEachTimeNew) {
  auto first = commands::generatePassword();
  auto second = commands::generatePassword();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 24u);
  EXPECT_EQ(first->find_first_not_of(commands::passwordAlphabet), std::string::npos) << *first;
  EXPECT_EQ(commands::passwordAlphabet.size(), 57u);
  EXPECT_EQ(commands::passwordAlphabet.find_first_of("01IOl"), std::string::npos);
  EXPECT_NE(*first, *second);
}

TEST(CredentialTexts, FullAddressesAndSendsAsCell) {
  EXPECT_EQ(commands::fullAddresses({"orders", "a@other.org", "x@"}, "x.org"),
            (std::vector<std::string>{"orders@x.org", "a@other.org", "x@"}));
  struct Case {
    std::vector<std::string> sendsAs;
    std::string cell;
  } cases[] = {
      {{}, ""},
      {{"a@x.org", "b@X.org", "c@x.org.uk"}, "a, b@X.org, c@x.org.uk"},
      {{"a@x.org", "b@x.org", "c@other.org", "d@x.org", "e@x.org"}, "a, b, c@other.org and 2 more"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::sendsAsText(c.sendsAs, "x.org"), c.cell);
}

// endOfDay gives the local day's 23:59:59 as UTC: in Asia/Kolkata (+5:30), 23:59:59 less 5:30 is
// 18:29:59Z; in New York on 2026-11-01 the day ends under EST (-5), so 04:59:59Z on the next day.
TEST_F(CredentialsTest, EndOfDayIsTheLastLocalSecondWhateverTheDaysLength) {
  struct Case {
    const char* zone;
    std::string day, expiry;
  } cases[] = {
      {"UTC", "2026-12-31", "2026-12-31T23:59:59Z"},
      {"Asia/Kolkata", "2026-12-31", "2026-12-31T18:29:59Z"},
      {"Asia/Kolkata", "2028-02-29", "2028-02-29T18:29:59Z"},
      {"Europe/Paris", "2026-12-31", "2026-12-31T22:59:59Z"},
      // Clocks go forward (a 23-hour day) and back (25 hours) at 2 am.
      {"America/New_York", "2026-03-08", "2026-03-09T03:59:59Z"},
      {"America/New_York", "2026-11-01", "2026-11-02T04:59:59Z"},
      // Clocks change at midnight: back to 23:00, which repeats the day's last hour; forward, skipping the next
      // day's first hour.
      {"America/Santiago", "2026-04-04", "2026-04-05T03:59:59Z"},
      {"America/Santiago", "2026-09-05", "2026-09-06T03:59:59Z"},
      {"America/Santiago", "2026-09-06", "2026-09-07T02:59:59Z"},
  };
  // For Santiago on 2026-04-04 the hour 23:00 to 24:00 comes twice, and the expected 03:59:59Z is
  // its second run at -4; on 2026-09-06, after the skipped hour, the day ends at -3, so 02:59:59Z.
  for (const auto& c : cases) {
    useZone(c.zone);
    auto expiry = commands::endOfDay(c.day);
    ASSERT_TRUE(expiry) << c.zone << " " << c.day << ": " << expiry.error().message();
    EXPECT_EQ(*expiry, c.expiry) << c.zone << " " << c.day;
  }
  // Impossible days, unpadded fields, month 00 or 13, stray spaces, other separators, a sign or a
  // time part all fail, with one message that quotes the input verbatim.
  for (std::string bad : {"2026-02-30", "2027-02-29", "2026-1-5", "2026-13-01", "never", "", " 2026-12-31",
                          "2026-12-31 ", "2026/12/31", "+026-12-31", "2026-12-31T00:00:00Z", "2026-00-10"}) {
    auto expiry = commands::endOfDay(bad);
    ASSERT_FALSE(expiry) << bad;
    EXPECT_EQ(expiry.error().message(),
              "Write the date as YYYY-MM-DD, such as 2026-12-31, not \"" + bad + "\".");
  }
}

// Rows keep the API's order rather than being sorted, and dates are local days:
// 2026-12-31T20:00:00Z shows as 2027-01-01 under the fixture's zone, which gives the same offset
// as the Kolkata cases.
TEST_F(CredentialsTest, ShowListsTheCredentialsInTheAPIOrder) {
  api.expect("GET", listTarget, json(twoCredentials));
  auto r = runCommand({"credentials", "show", "x.org"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "USERNAME   SENDS AS                               EXPIRES      CREATED      SENT THIS MONTH\n"
            "orders     orders, help, a@other.org and 1 more   2027-01-01   2026-03-02   12\n"
            "Ada                                               never        -            0\n");
}

// JSON mode joins the pages into one array and keeps each object's keys in the API's order
// ("username" before "id"), unlike new, whose keys are sorted; an id sent as a string fails
// decoding, with status 1.
TEST_F(CredentialsTest, ShowEmptyAndInJSON) {
  api.expect("GET", listTarget, json(R"({"data":[],"has_more":false})"));
  EXPECT_EQ(runCommand({"credentials", "show", "x.org"}).out,
            "No SMTP credentials. Create one with: quorvel credentials new x.org <username>\n");
  api.expect("GET", listTarget, json(R"({"data":[],"has_more":false})"));
  EXPECT_EQ(runCommand({"credentials", "show", "x.org", "-o", "json"}).out, "[]\n");
  api.expect("GET", listTarget, json(R"({"data":[{"username":"a","id":1}],"has_more":true,"next_cursor":"c"})"));
  api.expect("GET", "/v1/domains/x.org/credentials?cursor=c&limit=250", json(R"({"data":[{"id":2}],"has_more":false})"));
  EXPECT_EQ(runCommand({"credentials", "show", "x.org", "-o", "json"}).out,
            "[\n  {\n    \"username\": \"a\",\n    \"id\": 1\n  },\n  {\n    \"id\": 2\n  }\n]\n");
  api.expect("GET", listTarget, json(R"({"data":[{"id":"7"}],"has_more":false})"));
  auto undecodable = runCommand({"credentials", "show", "x.org"});
  EXPECT_EQ(undecodable.status, 1);
  EXPECT_THAT(undecodable.err, ::testing::StartsWith("Error: could not decode the API's answer: "));
}

// Without --sends-as the one address is the user name at the domain; the date becomes the local
// end of day, and the request holds exactly the four keys.
TEST_F(CredentialsTest, NewSendsTheUserNameAndAGeneratedPasswordPrintedOnce) {
  api.expect("POST", "/v1/domains/x.org/credentials", json(smtpAnswer));
  auto r = runCommand({"credentials", "new", "x.org", "ada", "--expires", "2026-12-31"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto sent = body(0);
  EXPECT_EQ(sent.size(), 4u) << sent;
  EXPECT_EQ(sent["username"], "ada");
  EXPECT_EQ(sent["sends_as"], nlohmann::json({"ada@x.org"}));
  EXPECT_EQ(sent["expires_at"], "2026-12-31T18:29:59Z");
  const std::string password = sent["password"];
  EXPECT_EQ(password.size(), 24u);
  EXPECT_EQ(r.out, "OK: created ada@x.org\nPassword: " + password + "\nStore it now: it won't appear again.\n" +
                       smtpLines);
  EXPECT_EQ(r.err, "");
}

// New York's 25-hour day ends at -5, an hour later in UTC than the same clock time under -4.
TEST_F(CredentialsTest, NewInADaylightSavingZoneSendsTheEndOfAChangeDay) {
  useZone("America/New_York");
  api.expect("POST", "/v1/domains/x.org/credentials", json("{}"));
  auto r = runCommand({"credentials", "new", "x.org", "ada", "--expires", "2026-11-01"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(body(0)["expires_at"], "2026-11-02T04:59:59Z");
}

// Only the trailing line end is cut from stdin, so the phrase keeps its spaces; with no --expires
// the body has no expires_at, and a chosen password is never printed.
TEST_F(CredentialsTest, NewWithAChosenPasswordNeverPrintsIt) {
  api.expect("POST", "/v1/domains/x.org/credentials", json(smtpAnswer));
  auto r = runCommand({"credentials", "new", "x.org", "ada", "--sends-as", "orders", "--sends-as", "a@other.org",
                       "--password-stdin"},
                      "  my long pass phrase \r\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(body(0), nlohmann::json::parse(R"({"username":"ada","sends_as":["orders@x.org","a@other.org"],
                                                "password":"  my long pass phrase "})"));
  EXPECT_EQ(r.out, "OK: created ada@x.org\n" + smtpLines);

  // In JSON mode the API's answer is printed as given, its own password included, and the chosen
  // "secret" is not added.
  api.expect("POST", "/v1/domains/x.org/credentials", json(R"({"id":1,"password":"from the API"})"));
  auto raw = runCommand({"credentials", "new", "x.org", "ada", "--password-stdin", "-o", "json"}, "secret\n");
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out, "{\n  \"id\": 1,\n  \"password\": \"from the API\"\n}\n");
}

TEST_F(CredentialsTest, NewInJSONSortsTheKeysAndAddsTheGeneratedPassword) {
  api.expect("POST", "/v1/domains/x.org/credentials",
             json(R"({"z":"<b>","smtp_settings":{"port":587,"host":"h"},"password":null,"a":[]})"));
  auto r = runCommand({"credentials", "new", "x.org", "ada", "-o", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string password = body(0)["password"];
  EXPECT_EQ(r.out, "{\n  \"a\": [],\n  \"password\": \"" + password +
                       "\",\n  \"smtp_settings\": {\n    \"host\": \"h\",\n    \"port\": 587\n  },\n  \"z\": "
                       "\"\\u003cb\\u003e\"\n}\n");
}

// Every date that fails is refused without a request, so the first POST below is request 0.
TEST_F(CredentialsTest, NewFailures) {
  // Dates are refused before any request.
  for (std::string day : {"never", "2026-02-30", "2026-1-5"}) {
    auto r = runCommand({"credentials", "new", "x.org", "ada", "--expires", day});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Write the date as YYYY-MM-DD, such as 2026-12-31, not \"" + day + "\".\n");
  }
  // Settings that do not decode fail after the lines already printed; the password is in them once.
  api.expect("POST", "/v1/domains/x.org/credentials", json(R"({"smtp_settings":{"port":"587"}})"));
  auto undecodable = runCommand({"credentials", "new", "x.org", "ada"});
  EXPECT_EQ(undecodable.status, 1);
  const std::string before = "OK: created ada@x.org\nPassword: ", after = "\nStore it now: it won't appear again.\n";
  // The output must be the two fixed lines around exactly one 24-character password and nothing
  // more.
  ASSERT_EQ(undecodable.out.size(), before.size() + 24 + after.size()) << undecodable.out;
  EXPECT_TRUE(undecodable.out.starts_with(before) && undecodable.out.ends_with(after)) << undecodable.out;
  EXPECT_EQ(undecodable.out.substr(before.size(), 24).find_first_not_of(commands::passwordAlphabet), std::string::npos)
      << undecodable.out;
  EXPECT_THAT(undecodable.err, ::testing::StartsWith("Error: could not decode the API's answer: "));
  // A refused password comes back as the API's error, which never holds the generated one.
  api.expect("POST", "/v1/domains/x.org/credentials",
             json(R"({"detail":"Sending needs a paid plan.","errors":[{"field":"password","detail":"too short"}]})", 422));
  // A 422 prints the detail, then one indented "field: detail" line for each error, and nothing on
  // stdout, so the generated password is never shown.
  auto refused = runCommand({"credentials", "new", "x.org", "ada"});
  EXPECT_EQ(refused.err, "Error: Sending needs a paid plan.\n  password: too short\n");
  EXPECT_EQ(refused.out, "");
  // In JSON mode an answer that is not an object fails too, and a generated password is still printed once.
  api.expect("POST", "/v1/domains/x.org/credentials", json("[1]"));
  auto notAnObject = runCommand({"credentials", "new", "x.org", "ada", "-o", "json"});
  EXPECT_EQ(notAnObject.err, "Error: could not decode the API's answer: expected an object, not array\n");
  // body(2) is the third POST (the two before are the undecodable and refused runs), and the
  // password it carried is the only key printed when the answer is not an object.
  EXPECT_EQ(notAnObject.out, "{\n  \"password\": " + body(2)["password"].dump() + "\n}\n");
  api.expect("POST", "/v1/domains/x.org/credentials", json("{\"a\":"));
  // JSON that is cut off prints nothing with a chosen password, since there is no generated one to
  // show.
  auto cutOff = runCommand({"credentials", "new", "x.org", "ada", "-o", "json", "--password-stdin"}, "chosen\n");
  EXPECT_EQ(cutOff.err, "Error: could not decode the API's answer: unexpected end of JSON input\n");
  EXPECT_EQ(cutOff.out, "");
  auto args = runCommand({"credentials", "new", "x.org"});
  EXPECT_EQ(args.err, "Error: accepts 2 arg(s), received 1\n");
}

// Edit looks up the user name in the list to get id 9, then sends only the given fields: "never"
// becomes null, an empty --expires counts as not given, and bare --sends-as names get the domain.
TEST_F(CredentialsTest, EditSendsOnlyWhatWasGiven) {
  const std::string patch = "/v1/domains/x.org/credentials/9";
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  } cases[] = {
      {{"--expires", "never"}, R"({"expires_at":null})"},
      {{"--expires", "2026-12-31", "--sends-as", "orders", "--sends-as", "b@y.org"},
       R"({"expires_at":"2026-12-31T18:29:59Z","sends_as":["orders@x.org","b@y.org"]})"},
      {{"--expires", "", "--sends-as", "a"}, R"({"sends_as":["a@x.org"]})"},
  };
  for (const auto& c : cases) {
    api.expect("GET", listTarget, json(twoCredentials));
    api.expect("PATCH", patch, json(smtpAnswer));
    std::vector<std::string> args = {"credentials", "edit", "x.org", "Ada"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = runCommand(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK: saved Ada@x.org\n" + smtpLines);
    EXPECT_EQ(api.requests().back().body, c.body);
  }
}

// The list is paged until the name is found, here on the second page; the answer "{}" has no
// settings, so no settings lines follow the password.
TEST_F(CredentialsTest, EditWithANewPasswordShowsItOnce) {
  // The credential is found on the second page of the list.
  api.expect("GET", listTarget, json(R"({"data":[{"id":1,"username":"a"}],"has_more":true,"next_cursor":"n"})"));
  api.expect("GET", "/v1/domains/x.org/credentials?cursor=n&limit=250", json(twoCredentials));
  api.expect("PATCH", "/v1/domains/x.org/credentials/7", json("{}"));
  auto r = runCommand({"credentials", "edit", "x.org", "orders", "--new-password"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto sent = body(2);
  ASSERT_EQ(sent.size(), 1u) << sent;
  const std::string password = sent["password"];
  EXPECT_EQ(r.out, "OK: saved orders@x.org\nPassword: " + password + "\nStore it now: it won't appear again.\n");
}

TEST_F(CredentialsTest, EditFailures) {
  // With no flag the command fails before any request is expected.
  auto nothing = runCommand({"credentials", "edit", "x.org", "ada"});
  EXPECT_EQ(nothing.err, "Error: Nothing to change. Pass a flag, such as --expires; see quorvel credentials edit --help.\n");
  // The date check is case-sensitive: only "never" clears the expiry, so "Never" fails as a date.
  auto badDay = runCommand({"credentials", "edit", "x.org", "ada", "--expires", "Never"});
  EXPECT_EQ(badDay.err, "Error: Write the date as YYYY-MM-DD, such as 2026-12-31, not \"Never\".\n");
  // A user name in other capitals matches nothing.
  api.expect("GET", listTarget, json(twoCredentials));
  // User names match case-sensitively: "ada" misses "Ada".
  auto otherCase = runCommand({"credentials", "edit", "x.org", "ada", "--expires", "never"});
  EXPECT_EQ(otherCase.err, "Error: x.org has no SMTP credential ada. List them with: quorvel credentials show x.org\n");
  unsetenv("QUORVEL_API_KEY");
  // These arguments also pass no flag, yet the error is about the key, so the key is checked
  // before the flags.
  auto noKey = runCommand({"credentials", "edit", "x.org", "ada"});
  EXPECT_THAT(noKey.err, ::testing::StartsWith("Error: No API key."));
}

// The prompt goes to stderr; the typed name is matched after trimming spaces but with its case, so
// "Orders" changes nothing; --yes skips the prompt, JSON mode prints nothing on success, and a
// missing name fails before asking.
TEST_F(CredentialsTest, RevokeAsksForTheUserNameThenDeletes) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    bool deletes;
    std::string out, err;
  } cases[] = {
      {{"credentials", "revoke", "x.org", "orders"}, " orders \n", true, "OK: revoked orders@x.org\n",
       "Type orders to confirm: "},
      {{"credentials", "revoke", "x.org", "orders", "--yes"}, "", true, "OK: revoked orders@x.org\n", ""},
      {{"credentials", "revoke", "x.org", "orders", "--yes", "-o", "json"}, "", true, "", ""},
      {{"credentials", "revoke", "x.org", "orders"}, "Orders\n", false, "",
       "Type orders to confirm: Error: Nothing changed. Type orders exactly, or pass --yes.\n"},
      // Not found: fails before asking.
      {{"credentials", "revoke", "x.org", "nobody"}, "nobody\n", false, "",
       "Error: x.org has no SMTP credential nobody. List them with: quorvel credentials show x.org\n"},
  };
  for (const auto& c : cases) {
    api.expect("GET", listTarget, json(twoCredentials));
    if (c.deletes) api.expect("DELETE", "/v1/domains/x.org/credentials/7", Reply{204, "", {}, {}});
    auto r = runCommand(c.args, c.input);
    EXPECT_EQ(r.status, c.deletes ? 0 : 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Neither the listing nor the DELETE sends a body.
  for (const auto& request : api.requests()) EXPECT_EQ(request.body, "");
}

}  // namespace
}  // namespace quorvel::testing
