// Helpers every command shares: the session, decoding and printing answers, label lines, prompts.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "cli/command.h"
#include "commands/format_time.h"
#include "httpapi/records.h"
#include "httpapi/session.h"
#include "textout/textout.h"

namespace quorvel::commands {

// A session for the key in force, or the error that tells the user how to provide one. It sends through client
// when one is given, else through an HTTP client of its own.
[[nodiscard]] Result<httpapi::Session> openSession(std::shared_ptr<httpapi::Transport> client = nullptr);

// The answer decoded into a record; fails with "could not decode the API's answer: %w".
template <class T>
[[nodiscard]] Result<T> decode(std::string_view answer) {
  T record{};
  if (auto r = httpapi::decodeInto(answer, record); !r) return fail(Error::wrap("could not decode the API's answer: ", r.error()));
  return record;
}

// Each raw item decoded into a record, in order; the first that fails ends it.
template <class T>
[[nodiscard]] Result<std::vector<T>> decodeEach(const std::vector<std::string>& items) {
  std::vector<T> records;
  records.reserve(items.size());
  for (const auto& item : items) {
    auto record = decode<T>(item);
    if (!record) return fail(record.error());
    records.push_back(std::move(*record));
  }
  return records;
}

// Every item of a paged list decoded into a record, in order; the listing's error, or the first that fails.
template <class T>
[[nodiscard]] Result<std::vector<T>> readEach(const httpapi::Session& session, std::string_view path,
                                              const httpapi::Query& query = {}) {
  auto items = session.ReadAll(path, query);
  if (!items) return fail(items.error());
  return decodeEach<T>(*items);
}

// The answer re-indented by two blanks per level and one newline; fails with
// "could not print the answer as JSON: %w" when it is not JSON (an empty answer included).
[[nodiscard]] Result<void> printRaw(std::ostream& out, std::string_view answer);

// Every item of a paged list as one indented JSON array, built while later pages are still arriving.
[[nodiscard]] Result<textout::IndentedList> readIndentedList(const httpapi::Session& session, std::string_view path,
                                                             const httpapi::Query& query);

// readIndentedList's array (JSON mode's output of a listing command), printed only once every page has come.
[[nodiscard]] Result<void> printList(std::ostream& out, const httpapi::Session& session, std::string_view path,
                                     const httpapi::Query& query);

// "%-16s%s\n" with the label and the value (the value made harmless for a terminal).
void field(std::ostream& out, std::string_view label, std::string_view value);

// The number and the suffix, or "none" for 0.
std::string limitText(int64_t number, std::string_view suffix);

// The text, or "-" when it is empty.
std::string textOrDash(std::string_view text);

// A secret from the command's input: hidden on a terminal, one line otherwise.
[[nodiscard]] Result<std::string> readSecret(cli::Command& cmd);

// Makes the user type word before something is deleted, unless --yes was given; an empty word is refused unasked.
[[nodiscard]] Result<void> confirm(cli::Command& cmd, std::string_view word, bool yes);

// A full address's name and domain.
struct AddressParts {
  std::string name;
  std::string domain;
};

// The address split at its last "@" (so the name may hold "@"); nothing trimmed, lowered or validated. Fails
// with "Write the address in full, such as ..., not %q." when there is no "@", or it is first or last.
[[nodiscard]] Result<AddressParts> splitAddress(std::string_view address);

// A random version-4 UUID in its usual text form (8-4-4-4-12 lower-case hexadecimal digits), the key that makes
// a repeated send request count once; or the random source's error.
[[nodiscard]] Result<std::string> newIdempotencyKey();

}  // namespace quorvel::commands
