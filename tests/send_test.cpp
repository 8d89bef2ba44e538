// quorvel send against the fake API: the request body, the idempotency key, the output, and the local checks
// that come before any session.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "commands/send.h"
#include "api_command_test.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

class SendTest : public APICommandTest {
 protected:
  // Writes a file under the configuration folder; its path. Names and paths in UTF-8, as the program takes them.
  std::string writeFile(const std::string& name, const std::string& content) const {
    // The name goes through u8string so that a non-ASCII name reaches the file system as UTF-8
    // rather than through the narrow code page; the path comes back as UTF-8 bytes the same way.
    fs::path path = configDir / std::u8string(name.begin(), name.end());
    // Names such as "files/menu.pdf" need their subfolder made first.
    fs::create_directories(path.parent_path());
    // Binary mode writes NUL, 0xFF and line breaks unchanged, so the file holds exactly the bytes
    // the base64 expectation is built from.
    std::ofstream(path, std::ios::binary) << content;
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }
};

const std::string sendPath = "/v1/domains/example.com/send";
// send_at is 03:30 UTC, which the command shows as 09:00 IST (03:30 + 05:30), the fixture's local
// zone.
const std::string twoQueued =
    R"({"logs":[{"recipient":"guest@example.net","log_id":"log_1"},{"recipient":"bo@example.org","log_id":"log_22"}],)"
    R"("status":"scheduled","send_at":"2026-11-04T03:30:00Z"})";

// A file name that JSON must escape; Windows allows neither quotes nor line breaks in names, so there one
// beyond ASCII, which must reach the system as it is.
#ifdef _WIN32
constexpr const char* oddName = "wé\u200bird ☃.txt";
#else
// The quote and the line break must reach the body as \" and \n.
constexpr const char* oddName = "we\"ird\n.txt";
#endif

TEST_F(SendTest, SendsEveryPartOfTheEmailInOneBody) {
  const std::string html = writeFile("mail.html", "<p>Hi</p>");
  // The length 5 is needed because the literal starts with a NUL byte, which would otherwise end
  // the string at once. The literal is split before "fo" so the hex escape stops at \x10 instead
  // of taking the f as a digit.
  const std::string binary = writeFile("files/menu.pdf", std::string("\x00\xff\x10" "fo", 5));
  const std::string odd = writeFile(std::string("files/") + oddName, "");
  api.expect("POST", sendPath, json(twoQueued));
  // Repeated --data keys keep the last value (a becomes 2). "b=" gives an empty string, and
  // "c=x=y" splits at the first '=' only. The comma inside the quoted display name does not split
  // the --to address.
  auto r = runCommand({"send", "--from", "Ana Lima <ana@example.com>", "--to", "guest@example.net", "--to",
                       "\"Bo, B.\" <bo@example.org>", "--cc", "cc@example.net", "--bcc", "hidden@example.net",
                       "--reply-to", "desk@example.com", "--subject", "Your table", "--text", "See you at 8.",
                       "--html-file", html, "--template", "tpl_1", "--data", "a=1", "--data", "a=2", "--data",
                       "b=", "--data", "c=x=y", "--attach", binary, "--attach", odd, "--meta", "order=1182",
                       "--send-at", "2026-11-04 09:00"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "OK: scheduled for 2 recipients at 2026-11-04 09:00 IST\n"
            "RECIPIENT           LOG ID\n"
            "guest@example.net   log_1\n"
            "bo@example.org      log_22\n");
  // at(0) throws if no request was recorded, so a send that never happened fails here instead of
  // reading past the end.
  const auto sent = api.requests().at(0);
  EXPECT_TRUE(isUUIDv4(sent.header("Idempotency-Key"))) << sent.header("Idempotency-Key");
  auto expected = nlohmann::json::parse(R"({
    "from": {"email": "ana@example.com", "name": "Ana Lima"},
    "to": [{"email": "guest@example.net"}, {"email": "bo@example.org", "name": "Bo, B."}],
    "cc": [{"email": "cc@example.net"}],
    "bcc": [{"email": "hidden@example.net"}],
    "reply_to": {"email": "desk@example.com"},
    "subject": "Your table",
    "send_at": "2026-11-04T09:00:00+05:30",
    "text_body": "See you at 8.",
    "html_body": "<p>Hi</p>",
    "template": {"id": "tpl_1", "data": {"a": "2", "b": "", "c": "x=y"}},
    "attachments": [{"filename": "menu.pdf", "content_base64": "AP8QZm8="},
                    {"filename": "", "content_base64": ""}],
    "metadata": {"order": "1182"}
  })");
  // Only the base name of each --attach path is sent, as "menu.pdf" shows. The odd name is set
  // here because it differs by platform and could not be written in the raw JSON above.
  expected["attachments"][1]["filename"] = oddName;
  // Both sides are parsed, so key order and spacing in the sent body do not matter.
  EXPECT_EQ(nlohmann::json::parse(sent.body), expected);
}

// Flags given empty values leave their keys out of the body. --template alone still sends an empty
// data object. A fractional --send-at loses its fraction and keeps Z.
TEST_F(SendTest, SendsOnlyTheKeysThatHaveAValue) {
  const std::string empty = writeFile("empty.txt", "");
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  } cases[] = {
      // --data without --template is neither read nor sent, even when it is malformed.
      {{"--text", "", "--data", "nokey", "--subject", ""}, R"({"from":{"email":"ana@example.com"}})"},
      {{"--text-file", empty, "--reply-to", ""}, R"({"from":{"email":"ana@example.com"}})"},
      {{"--template", "tpl_1"}, R"({"from":{"email":"ana@example.com"},"template":{"id":"tpl_1","data":{}}})"},
      {{"--cc", "c@example.net", "--send-at", "2026-11-04T09:00:00.987Z"},
       R"({"from":{"email":"ana@example.com"},"cc":[{"email":"c@example.net"}],"send_at":"2026-11-04T09:00:00Z"})"},
  };
  for (const auto& c : cases) {
    // Each run takes one queued reply, so every case queues its own.
    api.expect("POST", sendPath, json(R"({"logs":[],"status":"queued"})"));
    std::vector<std::string> args = {"send", "--from", "ana@example.com"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = runCommand(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // With no rows, the RECIPIENT header sets the width: nine characters plus three spaces.
    EXPECT_EQ(r.out, "OK: queued for 0 recipients\nRECIPIENT   LOG ID\n");
    EXPECT_EQ(nlohmann::json::parse(api.requests().back().body), nlohmann::json::parse(c.body)) << c.body;
  }
}

TEST_F(SendTest, ARetryAfter429CarriesTheSameKeyAndANewRunANewOne) {
  // Retry-After "0" lets the client retry at once, so the first run uses the first two replies and
  // the test does not wait.
  api.expect("POST", sendPath, Reply{429, R"({"detail":"Slow down."})", {{"Retry-After", "0"}}});
  api.expect("POST", sendPath, json(R"({"logs":[{"recipient":"g@example.net","log_id":"l1"}],"status":"queued"})"));
  api.expect("POST", sendPath, json(R"({"logs":[],"status":"queued"})"));
  auto first = runCommand({"send", "--from", "ana@example.com", "--to", "g@example.net"});
  EXPECT_EQ(first.out, "OK: queued for 1 recipients\nRECIPIENT       LOG ID\ng@example.net   l1\n");
  auto second = runCommand({"send", "--from", "ana@example.com"});
  EXPECT_EQ(second.status, 0) << second.err;
  const auto sent = api.requests();
  // There are three requests: the 429 and its retry from the first run, then one from the second
  // run.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));
  EXPECT_EQ(sent[0].body, sent[1].body);
  // The key belongs to a run, not to a body. A new run gets a fresh key even though it sends the
  // same sender.
  EXPECT_NE(sent[1].header("Idempotency-Key"), sent[2].header("Idempotency-Key"));
  EXPECT_TRUE(isUUIDv4(sent[2].header("Idempotency-Key")));
}

TEST_F(SendTest, JSONModeAndAnswersThatDoNotDecode) {
  api.expect("POST", sendPath, json(R"({"logs":[],"status":"queued","extra":[1]})"));
  auto raw = runCommand({"send", "--from", "ana@example.com", "-o", "json"});
  // JSON mode prints the answer itself, indented by two spaces and in the order it arrived,
  // including the unknown "extra" key.
  EXPECT_EQ(raw.out, "{\n  \"logs\": [],\n  \"status\": \"queued\",\n  \"extra\": [\n    1\n  ]\n}\n");
  // "logs" as an object instead of a list fails decoding, so the run exits with status 1 and
  // prints no table.
  api.expect("POST", sendPath, json(R"({"logs":{"not":"a list"}})"));
  auto bad = runCommand({"send", "--from", "ana@example.com"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.starts_with("Error: could not decode the API's answer: ")) << bad.err;
  // On an error status, the answer's "detail" becomes the whole error message.
  api.expect("POST", sendPath, json(R"({"detail":"Sending is part of paid plans."})", 402));
  auto refused = runCommand({"send", "--from", "ana@example.com"});
  EXPECT_EQ(refused.err, "Error: Sending is part of paid plans.\n");
}

TEST_F(SendTest, LocalFaultsAreReportedBeforeTheKeyIsNeededAndSendNothing) {
  // Removing the key makes the last, flagless case reach the key check, which shows that every
  // earlier case failed before the key was needed.
  unsetenv("QUORVEL_API_KEY");
  const std::string folder = (configDir / "folder").string();
  fs::create_directories(folder);
  const std::string file = writeFile("body.txt", "x");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--to", "a@example.net, b@example.net"},
       "\"a@example.net, b@example.net\" isn't an email address: expected a single address"},
      {{"--to", "a@example.net", "--bcc", "Bo"}, "\"Bo\" isn't an email address: missing @ in the address"},
      {{"--reply-to", "desk\n@example.com"}, "\"desk\\n@example.com\" isn't an email address: missing @ in the address"},
      {{"--text-file", "missing.txt"}, "Couldn't read missing.txt: no such file or directory"},
      {{"--html-file", folder}, "Couldn't read " + folder + ": is a directory"},
      {{"--attach", file, "--attach", folder}, "Couldn't read " + folder + ": is a directory"},
      {{"--template", "t", "--data", "=1"}, "Write --data as key=value, such as order=1182, not \"=1\"."},
      {{"--meta", "order"}, "Write --meta as key=value, such as order=1182, not \"order\"."},
      {{"--send-at", "2026-11-04 9:00"},
       "Write the send time as \"2026-11-04 09:00\" in your time zone, or as RFC 3339, not \"2026-11-04 9:00\"."},
      {{"--text", "a", "--text-file", file},
       "if any flags in the group [text text-file] are set none of the others can be; [text text-file] were all set"},
      {{}, "No API key. `quorvel key save` stores one; QUORVEL_API_KEY overrides it."},
  };
  // No reply is queued in this loop, so any request that did go out would show up in the check on
  // api.requests() at the end.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"send", "--from", "ana@example.com"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runCommand(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
  // --from is required, a positional argument is refused, and --from is checked as an address like
  // the other flags.
  EXPECT_EQ(runCommand({"send", "--to", "a@example.net"}).err, "Error: required flag(s) \"from\" not set\n");
  EXPECT_EQ(runCommand({"send", "now", "--from", "ana@example.com"}).err,
            "Error: unknown command \"now\" for \"quorvel send\"\n");
  EXPECT_EQ(runCommand({"send", "--from", "ana"}).err, "Error: \"ana\" isn't an email address: missing @ in the address\n");
  EXPECT_TRUE(api.requests().empty());
}

TEST_F(SendTest, HelpAndExamples) {
  auto r = runCommand({"send", "--help"});
  EXPECT_TRUE(r.out.starts_with(
      "Send an email from an address on one of your domains. Sending is part of paid plans.\n"
      "\n"
      "Write an address as ana@example.com or \"Ana Lima <ana@example.com>\". Give the email a body with --text,\n"
      "--text-file and --html-file, or give a template's id and fill its tags with --data. When the CLI retries a "
      "request, it\n"
      "sends the same idempotency key, so the email still goes out once.\n"
      "\n"
      "With --send-at, the email goes out at that time instead, up to 72 hours ahead. Until then, quorvel scheduled "
      "show\n"
      "lists it and quorvel scheduled cancel stops it.\n"
      "\n"
      "Usage:\n"
      "  quorvel send [flags]\n"
      "\n"
      "Examples:\n"
      "  quorvel send --from \"Ana Lima <ana@example.com>\" --to guest@example.net \\\n"
      "    --subject \"Your table for Friday\" --text \"See you at 8.\" --attach menu.pdf\n"))
      << r.out;
  EXPECT_NE(r.out.find("      --send-at string       send at this time, up to 72 hours ahead: \"2026-11-04 09:00\" "
                       "in your time zone, or RFC 3339\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("      --to stringArray       a recipient; repeat for multiple\n"), std::string::npos);
}

// Local times in the zone of the computer, across a change of its offset too.
TEST_F(SendTest, SendTimes) {
  // Berlin's 02:30 on 29 March does not exist, because clocks jump from 02:00 to 03:00, so it
  // moves forward by the gap to 03:30+02:00. 02:30 on 25 October happens twice, and the earlier
  // +02:00 one is taken. Times that carry an offset keep it, a +00:00 offset becomes Z, and
  // fractions are dropped.
  struct Case {
    std::string zone, text, sent;
  } cases[] = {
      {"Asia/Kolkata", "2026-11-04 09:00", "2026-11-04T09:00:00+05:30"},
      {"Asia/Kolkata", "2026-11-04T09:00", "2026-11-04T09:00:00+05:30"},
      {"Asia/Kolkata", "2026-11-04 09:00:59", "2026-11-04T09:00:59+05:30"},
      {"Asia/Kolkata", "2026-11-04T23:59:01", "2026-11-04T23:59:01+05:30"},
      {"UTC", "2026-11-04 09:00", "2026-11-04T09:00:00Z"},
      {"America/New_York", "2026-07-01 12:00", "2026-07-01T12:00:00-04:00"},
      {"Europe/Berlin", "2026-03-29 01:59", "2026-03-29T01:59:00+01:00"},
      {"Europe/Berlin", "2026-03-29 02:30", "2026-03-29T03:30:00+02:00"},  // skipped: after the gap
      {"Europe/Berlin", "2026-10-25 02:30", "2026-10-25T02:30:00+02:00"},  // shown twice: the first
      {"Europe/Berlin", "2026-10-25 03:00", "2026-10-25T03:00:00+01:00"},
      {"Asia/Kolkata", "2026-11-04T09:00:00Z", "2026-11-04T09:00:00Z"},
      {"Asia/Kolkata", "2026-11-04t09:00:00.5-07:00", "2026-11-04T09:00:00-07:00"},
      {"Asia/Kolkata", "2026-11-04T09:00:00+00:00", "2026-11-04T09:00:00Z"},
  };
  for (const auto& c : cases) {
    // Without tzset, the C library can keep using the zone it read before, so every case would be
    // converted in the first case's zone.
    setenv("TZ", c.zone.c_str(), 1);
    tzset();
    auto sent = commands::parseSendAt(c.text);
    ASSERT_TRUE(sent) << c.text << ": " << sent.error().message();
    EXPECT_EQ(*sent, c.sent) << c.zone << " " << c.text;
  }
  // 2026 is not a leap year, so 29 February is refused. 24:00 is out of range, and extra or
  // leading spaces are refused. A lowercase t is accepted only in the RFC 3339 form with an
  // offset, and the offset hour needs two digits.
  for (const std::string bad : {"", "tomorrow", "2026-11-04", "2026-11-04 09", "2026-02-29 09:00",
                                "2026-11-04 24:00", "2026-11-04  09:00", " 2026-11-04 09:00", "2026-11-04 09:00 ",
                                "2026-11-04t09:00", "2026-11-04T09:00:00+5:30"}) {
    EXPECT_FALSE(commands::parseSendAt(bad)) << bad;
  }
}

TEST_F(SendTest, AttachmentsAreEncodedWholeAcrossReadPieces) {
  // 3 × 256 × 1024 + 4 is 786436 bytes, which leaves a remainder of 1 when divided by three, so
  // the expected base64 ends in padding. Comparing against one encoding of all the bytes fails if
  // any piece were padded or dropped mid-stream.
  std::string bytes(3 * 256 * 1024 + 4, '\0');
  // Adding i / 251 shifts the pattern, so i × 7 no longer repeats every 256 bytes, and a piece
  // that is repeated or out of place changes the output.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  const std::string path = writeFile("big.bin", bytes);
  // The subject contains the text "content_base64":" so that a splice keyed on that marker in the
  // encoded JSON would land in the wrong place. The same path given twice yields two entries, and
  // the keys come out in sorted order.
  auto body = commands::encodeWithAttachments({{"from", {{"email", "a@b.c"}}}, {"subject", "a \"content_base64\":\""}},
                                               {path, path});
  ASSERT_TRUE(body) << body.error().message();
  const std::string content = base64Encode(bytes);
  EXPECT_EQ(*body, R"({"attachments":[{"content_base64":")" + content + R"(","filename":"big.bin"},)" +
                       R"({"content_base64":")" + content + R"(","filename":"big.bin"}],)" +
                       R"("from":{"email":"a@b.c"},"subject":"a \"content_base64\":\""})");
}

}  // namespace
}  // namespace quorvel::testing
