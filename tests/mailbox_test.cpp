// The mailbox grammar: what a From header may hold as one address, and what it may not.
#include <gtest/gtest.h>

#include <string>

#include "base/mailbox.h"

namespace quorvel {
namespace {

// Each case gives the input and the expected email and name; an empty name means there is no
// display name. Outer whitespace is dropped, and runs of blanks in a bare name become one space. A
// quoted name loses its quotes and escapes, and parenthesised comments vanish even when nested. A
// quoted local part keeps its quotes and backslashes exactly as written.
TEST(MailboxTest, ReadsTheFormsOfOneMailbox) {
  struct Case {
    std::string text, email, name;
  } cases[] = {
      {"ana@example.com", "ana@example.com", ""},
      {"  ana@example.com\t", "ana@example.com", ""},
      {"first.last+tag@sub.example.com", "first.last+tag@sub.example.com", ""},
      {"!#$%&'*+-/=?^_`{|}~@example.com", "!#$%&'*+-/=?^_`{|}~@example.com", ""},
      {"\"john doe\"@example.com", "\"john doe\"@example.com", ""},
      {"\"a@b\\\"c\"@example.com", "\"a@b\\\"c\"@example.com", ""},
      {"ana@[192.0.2.1]", "ana@[192.0.2.1]", ""},
      {"<ana@example.com>", "ana@example.com", ""},
      {"Ana Lima <ana@example.com>", "ana@example.com", "Ana Lima"},
      {"  Ana   Lima\t<ana@example.com>  ", "ana@example.com", "Ana Lima"},
      {"Ana Lima<ana@example.com>", "ana@example.com", "Ana Lima"},
      {"\"Lima, Ana\" <ana@example.com>", "ana@example.com", "Lima, Ana"},
      {"\"Ana \\\"AL\\\" Lima\" <ana@example.com>", "ana@example.com", "Ana \"AL\" Lima"},
      {"\"\" <ana@example.com>", "ana@example.com", ""},
      {"John Q. Public <jqp@example.com>", "jqp@example.com", "John Q. Public"},
      {"Zoë Ünal <zoe@example.com>", "zoe@example.com", "Zoë Ünal"},
      {"Ana (work) <ana@example.com> (main (nested))", "ana@example.com", "Ana"},
      {"(lead) ana @ example.com (x)", "ana@example.com", ""},
  };
  for (const auto& c : cases) {
    auto mailbox = parseMailbox(c.text);
    // ASSERT stops the test, printing the parser's message, before mailbox would be dereferenced
    // after a failed parse.
    ASSERT_TRUE(mailbox) << c.text << ": " << mailbox.error().message();
    EXPECT_EQ(mailbox->email, c.email) << c.text;
    EXPECT_EQ(mailbox->name, c.name) << c.text;
  }
}

// Each case pairs an input with the exact error message, so rewording a parser message breaks this
// test. A group, a list of two addresses and a second header line carried in after CR LF are all
// refused as not being one mailbox.
TEST(MailboxTest, RefusesWhatIsNotOneMailbox) {
  struct Case {
    std::string text, reason;
  } cases[] = {
      {"", "no address"},
      {"   ", "no address"},
      {"ana", "missing @ in the address"},
      {"Ana Lima", "missing @ in the address"},
      {"ana lima@example.com", "missing @ in the address"},
      {"@example.com", "missing the part before @"},
      {"ana@", "missing the domain after @"},
      {"ana@@example.com", "missing the domain after @"},
      {"ana@example.com@x", "unexpected text after the address"},
      {"ana..lima@example.com", "misplaced dot in the address"},
      {".ana@example.com", "misplaced dot in the address"},
      {"ana@example.com.", "misplaced dot in the address"},
      {"ana@example.com, bo@example.com", "expected a single address"},
      {"Ana <ana@example.com>, Bo <bo@example.com>", "expected a single address"},
      {"Team: ana@example.com;", "missing @ in the address"},
      {"Ana <ana@example.com", "missing > after the address"},
      {"Ana <>", "no address between < and >"},
      {"<ana>", "missing @ in the address"},
      {"Ana <ana@example.com> Lima", "unexpected text after the address"},
      {"\"Ana <ana@example.com>", "unclosed quotation marks"},
      {"Ana (work <ana@example.com>", "unclosed comment"},
      {"ana@[192.0.2.1", "unclosed domain literal"},
      {"ana@example.com\r\nBcc: x@example.org", "unexpected text after the address"},
      {"\"a\nb\"@example.com", "invalid character in quotation marks"},
      {"an\xff@example.com", "the text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto mailbox = parseMailbox(c.text);
    // The streamed email is evaluated only when the assertion fails, which is exactly when a
    // mailbox was returned.
    ASSERT_FALSE(mailbox) << c.text << " gave " << mailbox->email;
    EXPECT_EQ(mailbox.error().message(), c.reason) << c.text;
  }
}

}  // namespace
}  // namespace quorvel
