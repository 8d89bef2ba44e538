/*
 * Shared plumbing for the commands: an API session from the key in force, answers printed as
 * indented JSON or label lines, secrets and confirmations read from the command's IO, and small
 * text helpers. Listings are gathered page by page into a textout list and written only once every
 * page has been read. Prompts go to the error stream and replies come from the input stream.
 */
#include "commands/common.h"

#include <istream>

#include "base/quote.h"
#include "base/trim.h"
#include "keyfile/keyfile.h"
#include "platform/secure_random.h"
#include "platform/terminal.h"
#include "rawjson/rawjson.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

// One line of the input, up to a line feed or the end; a read error ends it with what was read.
std::string readLine(std::istream& in) {
  // getline drops the line feed. At the end of the input the line comes back empty, which confirm
  // treats as a mismatch and readSecret returns as an empty secret.
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

Result<httpapi::Session> openSession(std::shared_ptr<httpapi::Transport> client) {
  auto inForce = keyfile::Load();
  if (inForce.key.empty()) return fail("No API key. `quorvel key save` stores one; QUORVEL_API_KEY overrides it.");
  // A given transport is passed on to the session. Without one, the single-argument Open chooses
  // the client.
  if (client) return httpapi::Session::Open(std::move(inForce.key), std::move(client));
  return httpapi::Session::Open(std::move(inForce.key));
}

Result<void> printRaw(std::ostream& out, std::string_view answer) {
  auto indented = rawjson::indent(answer);
  if (!indented) return fail(Error::wrap("could not print the answer as JSON: ", indented.error()));
  indented->push_back('\n');
  out << *indented;
  return {};
}

Result<textout::IndentedList> readIndentedList(const httpapi::Session& session, std::string_view path,
                                               const httpapi::Query& query) {
  textout::IndentedList list;
  // The callback adds each page's items as they arrive and returns success, so paging continues. A
  // failed read drops the partial list.
  auto read = session.ReadPages(path, query, [&list](const httpapi::Session::ListPage& page) -> Result<void> {
    list.addItems(page.items);
    return {};
  });
  if (!read) return fail(read.error());
  return list;
}

Result<void> printList(std::ostream& out, const httpapi::Session& session, std::string_view path,
                       const httpapi::Query& query) {
  auto list = readIndentedList(session, path, query);
  if (!list) return fail(list.error());
  list->write(out);
  return {};
}

void field(std::ostream& out, std::string_view label, std::string_view value) {
  // The label is left-aligned in 16 columns, so "Port" is followed by 12 blanks. A longer label is
  // not cut and runs straight into the value.
  out << fmt::format("{:<16}{}\n", label, textout::safe(value));
}

std::string limitText(int64_t number, std::string_view suffix) {
  if (number == 0) return "none";
  return fmt::format("{}{}", number, suffix);
}

std::string textOrDash(std::string_view text) { return text.empty() ? "-" : std::string(text); }

Result<std::string> readSecret(cli::Command& cmd) {
  cli::IO& io = cmd.io();
  // A negative descriptor, or one that is not a terminal, falls through to a plain line read from
  // the stream.
  if (io.inFd >= 0 && platform::isTerminal(io.inFd)) {
    auto line = platform::readHiddenLine(io.inFd);
    *io.err << "\n" << std::flush;  // the user's Enter was not echoed
    if (!line) return fail(Error::wrap("Couldn't read from the terminal: ", line.error()));
    return *line;
  }
  // getline has already removed the line feed, so the trim drops a trailing carriage return and
  // CRLF input gives the same secret.
  return std::string(trimEnd(readLine(*io.in), "\r\n"));
}

Result<void> confirm(cli::Command& cmd, std::string_view word, bool yes) {
  if (yes) return {};
  // An empty name (a script's unset variable) would be "typed back" by an empty line: never ask for it.
  if (word.empty()) return fail("Nothing changed. The name to confirm is empty, so it cannot be typed back; pass --yes to go ahead.");
  cli::IO& io = cmd.io();
  *io.err << "Type " << word << " to confirm: " << std::flush;
  // The reply is trimmed and then compared with word exactly, so case counts.
  if (trim(readLine(*io.in)) == word) return {};
  return fail(fmt::format("Nothing changed. Type {} exactly, or pass --yes.", word));
}

Result<AddressParts> splitAddress(std::string_view address) {
  size_t at = address.rfind('@');
  // The split is at the last @, so "a@b@c" gives the name "a@b" and the domain "c". An @ in first
  // or last place would leave one part empty.
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) {
    return fail(fmt::format("Write the address in full, such as sales@example.com, not {}.", quote(address)));
  }
  return AddressParts{std::string(address.substr(0, at)), std::string(address.substr(at + 1))};
}

Result<std::string> newIdempotencyKey() {
  uint8_t bytes[16];
  if (auto random = platform::secureRandomBytes(bytes, sizeof bytes); !random) return fail(random.error());
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // the RFC 4122 variant
  std::string key;
  // 16 bytes give 32 hex digits plus 4 dashes, 36 characters in all. The dashes before bytes 4, 6,
  // 8 and 10 form the 8-4-4-4-12 groups. The two masks make the third group begin with 4 and the
  // fourth with 8, 9, a or b.
  key.reserve(36);
  for (size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) key += '-';
    key += fmt::format("{:02x}", bytes[i]);
  }
  return key;
}

}  // namespace quorvel::commands
