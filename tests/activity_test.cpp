// The activity command against the fake API: the list, one entry in full, and the requests they make.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "commands/activity.h"
#include "api_command_test.h"

namespace quorvel::testing {
namespace {

class ActivityTest : public APICommandTest {};

// A forwarded entry with every part, and one that was not forwarded, has no events and a bad time.
const std::string forwarded =
    R"({"id":"log_1","created_at":"2026-03-08T06:30:05Z","subject":"Invoice 12","sender":{"name":"A","email":"a@b.org"},)"
    R"("recipient":{"email":"sales@x.org"},"destination":{"email":"me@mail.org"},"message_id":"<m1@b.org>",)"
    R"("kind":"forward","stored_message":{"link":"https://x/s/1","link_expires_at":"2026-03-10T07:00:00Z"},)"
    R"("authentication":[{"method":"spf","result":"pass","domain":"b.org"},{"method":"dkim","result":"FAIL","domain":"c.org"}],)"
    R"("events":[{"created_at":"2026-03-08T06:30:06Z","status":"Queued","message":"accepted","remote_host":""},)"
    R"({"created_at":"2026-03-08T07:31:00Z","status":"DELIVERED","message":"250 OK","remote_host":"mx.mail.org"}]})";
// This entry has a subject longer than forty code points, a created_at that is not a time, a null
// destination and no events, so both views fall back to their defaults, shown as "-".
const std::string unforwarded =
    R"({"id":"log_2","created_at":"yesterday","subject":"Héllo wörld, this subject is longer than forty chars",)"
    R"("sender":{"email":"me@x.org"},"recipient":{"email":"c@d.org"},"destination":null,"kind":"send","events":[]})";

// Each case names the exact request target the fake API expects. The default limit is 25. The
// --last value is passed on unchecked, even at 0 or -5. In --find, a space becomes "+", "&" and
// "=" are percent-encoded, and "ü" becomes its UTF-8 bytes; an empty --find adds no query at all.
// With an entry id, --find and --last are ignored, and both path parts are escaped.
TEST_F(ActivityTest, RequestPaths) {
  const std::string list = R"({"data":[]})";
  struct Case {
    std::vector<std::string> args;
    std::string target, answer;
  } cases[] = {
      {{"activity", "x.org"}, "/v1/domains/x.org/logs?limit=25", list},
      {{"activity", "x.org", "--last", "100", "--find", "a b&c=ü"}, "/v1/domains/x.org/logs?limit=100&query=a+b%26c%3D%C3%BC",
       list},
      {{"activity", "x.org", "--last", "0", "--find", ""}, "/v1/domains/x.org/logs?limit=0", list},
      {{"activity", "x.org", "--last", "300"}, "/v1/domains/x.org/logs?limit=300", list},
      {{"activity", "x.org", "--last=-5"}, "/v1/domains/x.org/logs?limit=-5", list},
      {{"activity", "a/b.org", "log 1/2?", "--find", "inv", "--last", "3"}, "/v1/domains/a%2Fb.org/logs/log%201%2F2%3F",
       unforwarded},
  };
  for (const auto& c : cases) {
    api.expect("GET", c.target, json(c.answer));
    auto r = runCommand(c.args);
    EXPECT_EQ(r.status, 0) << c.target << ": " << r.err;
  }
  // The path helpers return paths without the "/v1" that the fake API sees in the requests.
  EXPECT_EQ(commands::latestLogsPath("x.org", "q", 7), "/domains/x.org/logs?limit=7&query=q");
  EXPECT_EQ(commands::logEntryPath("x.org", "l/1"), "/domains/x.org/logs/l%2F1");
}

// A subject of more than forty code points is cut to 39 and followed by "…", so exactly forty is
// kept whole. Forty "é" take 80 bytes and still pass whole. An invalid byte counts as one code
// point.
TEST(ListedSubject, CutByCodePointsAtForty) {
  const std::string forty(40, 's');
  std::string accents;
  for (int i = 0; i < 41; ++i) accents += "é";
  std::string cut;
  for (int i = 0; i < 39; ++i) cut += "é";
  struct Case {
    std::string subject, listed;
  } cases[] = {
      {"", ""},
      {forty, forty},
      {forty + "t", std::string(39, 's') + "…"},
      {accents, cut + "…"},
      {accents.substr(0, 80), accents.substr(0, 80)},  // 40 characters in 80 bytes
      {std::string(38, 'a') + "日本語", std::string(38, 'a') + "日…"},
      {std::string(38, 'a') + "😀😀😀", std::string(38, 'a') + "😀…"},
      {std::string(38, 'a') + "\xff\xfe\xfd", std::string(38, 'a') + "\xff…"},  // a stray byte counts as one
  };
  for (const auto& c : cases) EXPECT_EQ(commands::listedSubject(c.subject), c.listed) << c.subject;
}

// The list keeps the API's order. It shows the last event's status in lower case, and "-" when
// there are no events. VIA is filled only for a forwarded entry. 06:30:05Z listed as 12:00 shows
// the default test zone is five and a half hours ahead of UTC.
TEST_F(ActivityTest, ListShowsOneLineAnEntryInTheAPIOrder) {
  api.expect("GET", "/v1/domains/x.org/logs?limit=25", json(R"({"data":[)" + forwarded + "," + unforwarded + "]}"));
  auto r = runCommand({"activity", "x.org"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "STATUS      TO            VIA           FROM       SUBJECT                                    "
            "DATE               TYPE      ID\n"
            "delivered   me@mail.org   sales@x.org   a@b.org    Invoice 12                                 "
            "2026-03-08 12:00   forward   log_1\n"
            "-           c@d.org       -             me@x.org   Héllo wörld, this subject is longer tha…   "
            "-                  send      log_2\n");
}

// An empty page prints "No email yet.". JSON mode re-indents the answer and keeps its key order
// ("z" before "data"). Events given as an object fail to decode, with exit status 1. The detail of
// a 404 becomes the error text, and a wrong argument count is refused.
TEST_F(ActivityTest, ListEmptyJSONAndFailures) {
  api.expect("GET", "/v1/domains/x.org/logs?limit=25&query=zzz", json(R"({"data":[],"next":null})"));
  EXPECT_EQ(runCommand({"activity", "x.org", "--find", "zzz"}).out, "No email yet.\n");
  api.expect("GET", "/v1/domains/x.org/logs?limit=25", json(R"({"z":1,"data":[{"id":"l","b":"<"}]})"));
  EXPECT_EQ(runCommand({"activity", "x.org", "-o", "json"}).out,
            "{\n  \"z\": 1,\n  \"data\": [\n    {\n      \"id\": \"l\",\n      \"b\": \"<\"\n    }\n  ]\n}\n");
  api.expect("GET", "/v1/domains/x.org/logs?limit=25", json(R"({"data":[{"events":{}}]})"));
  auto undecodable = runCommand({"activity", "x.org"});
  EXPECT_EQ(undecodable.status, 1);
  EXPECT_THAT(undecodable.err, ::testing::StartsWith("Error: could not decode the API's answer: "));
  api.expect("GET", "/v1/domains/x.org/logs/nope", json(R"({"detail":"No log entry nope on x.org."})", 404));
  EXPECT_EQ(runCommand({"activity", "x.org", "nope"}).err, "Error: No log entry nope on x.org.\n");
  EXPECT_EQ(runCommand({"activity"}).err, "Error: accepts between 1 and 2 arg(s), received 0\n");
  EXPECT_EQ(runCommand({"activity", "a", "b", "c"}).err, "Error: accepts between 1 and 2 arg(s), received 3\n");
}

// The switch to daylight time happens on that night. So 06:30:05Z shows as 01:30:05 under UTC-5,
// while 07:31Z and the stored copy's 07:00Z show as 03:31 and 03:00 under UTC-4. Check results
// keep their case, and an empty remote host shows as "-".
TEST_F(ActivityTest, OneEntryInFull) {
  // Events on both sides of the change to daylight saving time.
  useZone("America/New_York");
  api.expect("GET", "/v1/domains/x.org/logs/log_1", json(forwarded));
  auto r = runCommand({"activity", "x.org", "log_1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Log ID          log_1\n"
            "Date            2026-03-08 01:30:05\n"
            "From            a@b.org\n"
            "Alias           sales@x.org\n"
            "Forwarded to    me@mail.org\n"
            "Subject         Invoice 12\n"
            "Type            forward\n"
            "Message-ID      <m1@b.org>\n"
            "Sender checks   spf pass (b.org), dkim FAIL (c.org)\n"
            "Stored copy     https://x/s/1 (until 2026-03-10 03:00)\n"
            "\n"
            "DATE               STATUS      REMOTE SERVER   MESSAGE\n"
            "2026-03-08 01:30   queued      -               accepted\n"
            "2026-03-08 03:31   delivered   mx.mail.org     250 OK\n");
}

// Without a destination, "To" replaces Alias and Forwarded to. The full view does not cut the
// subject. The events table still prints its header, with each column as wide as its title plus
// three blanks.
TEST_F(ActivityTest, AnEntryNotForwardedWithoutEvents) {
  api.expect("GET", "/v1/domains/x.org/logs/log_2", json(unforwarded));
  auto r = runCommand({"activity", "x.org", "log_2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Log ID          log_2\n"
            "Date            -\n"
            "From            me@x.org\n"
            "To              c@d.org\n"
            "Subject         Héllo wörld, this subject is longer than forty chars\n"
            "Type            send\n"
            "Message-ID      -\n"
            "\n"
            "DATE   STATUS   REMOTE SERVER   MESSAGE\n");
  // JSON mode prints the entry as the API gave it, re-indented.
  api.expect("GET", "/v1/domains/x.org/logs/log_2", json(R"({"id":"log_2","kind":"send"})"));
  EXPECT_EQ(runCommand({"activity", "x.org", "log_2", "-o", "json"}).out,
            "{\n  \"id\": \"log_2\",\n  \"kind\": \"send\"\n}\n");
}

}  // namespace
}  // namespace quorvel::testing
