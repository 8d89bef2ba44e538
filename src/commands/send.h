// Sending one email: the email as the user describes it, the request body made from it, and the single POST
// that queues it under a fresh idempotency key. The send command and the tool server share these operations.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "httpapi/session.h"

namespace quorvel::commands {

// The email to send, before it becomes a request body. Addresses are texts in the syntax parseEmailAddress reads.
struct outgoingEmail {
  std::string From;     // required
  std::string ReplyTo;  // empty for none
  std::string Subject;  // empty for none
  std::string Text;     // the plain-text body; empty for none
  std::string HTML;     // the HTML body; empty for none
  std::string Template; // the id of a template saved on the sending domain; empty for none
  std::vector<std::string> To;
  std::vector<std::string> Cc;
  std::vector<std::string> Bcc;
  std::optional<std::map<std::string, std::string>> Data;  // the template's tag values
  std::string SendAt;   // as the user wrote it; empty to send now

  struct Request {
    std::string domain;  // the sending domain: the sender's address after its last "@"
    nlohmann::json body;
  };
  // The sending domain and the request body, holding only the keys that have a value. Checks the addresses and
  // the send time; the first that fails is the error, and nothing else is validated.
  [[nodiscard]] Result<Request> requestBody() const;
};

// One address in a request body.
struct emailAddress {
  std::string Email;
  std::string Name;  // left out of the JSON when empty
};

// One attached file in a request body.
struct attachment {
  std::string Filename;       // the last element of the path
  std::string ContentBase64;  // the file's bytes in standard Base64
};

// {"email": ..., "name": ...}, without "name" when it is empty.
nlohmann::json toJSON(const emailAddress& address);
// {"filename": ..., "content_base64": ...}; takes the content over rather than copying it.
nlohmann::json toJSON(attachment&& file);

// POSTs the body to the domain's send endpoint with a new idempotency key; the session's retry after a 429
// answer sends the same key again. The raw answer.
[[nodiscard]] Result<std::string> queueEmail(const httpapi::Session& session, std::string_view domain,
                                             nlohmann::json body);

// The send time as RFC 3339 in whole seconds: an RFC 3339 time keeps its own offset; "YYYY-MM-DD HH:MM",
// "YYYY-MM-DDTHH:MM" and the same with ":SS" are local times, given with the local offset of that moment.
[[nodiscard]] Result<std::string> parseSendAt(std::string_view text);

// One mailbox, bare or with a display name; fails with "%q isn't an email address: %w".
[[nodiscard]] Result<emailAddress> parseEmailAddress(std::string_view text);
// Each text read with parseEmailAddress, in order; the first failure is the error.
[[nodiscard]] Result<std::vector<emailAddress>> parseEmailAddresses(const std::vector<std::string>& texts);

// Texts of the form key=value (cut at the first "="; the value may be empty) as a map, a later key replacing an
// earlier one. Fails with "Write %s as key=value, such as order=1182, not %q." for a text without "=" or with an
// empty key; flagName is written with its dashes.
[[nodiscard]] Result<std::map<std::string, std::string>> parseKeyValues(std::string_view flagName,
                                                                        const std::vector<std::string>& texts);

// The whole file; fails with "Couldn't read %s: %w" and the system's message.
[[nodiscard]] Result<std::string> readFile(const std::string& path);

// One attachment per path, in order, each file read and encoded piece by piece so that only its Base64 text is
// held whole. The first file that cannot be read gives "Couldn't read %s: %w".
[[nodiscard]] Result<std::vector<attachment>> readAttachments(const std::vector<std::string>& paths);

}  // namespace quorvel::commands
