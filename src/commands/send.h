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

// {"email": ..., "name": ...}, without "name" when it is empty.
nlohmann::json toJSON(const emailAddress& address);
// POSTs the body to the domain's send endpoint with a new idempotency key; the session's retry after a 429
// answer sends the same key again. The raw answer.
[[nodiscard]] Result<std::string> queueEmail(const httpapi::Session& session, std::string_view domain,
                                             const nlohmann::json& body);
// As queueEmail, with the body already encoded (as encodeWithAttachments gives it).
[[nodiscard]] Result<std::string> queueEncodedEmail(const httpapi::Session& session, std::string_view domain,
                                                    std::string_view body);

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

// The body encoded as requests carry it, with an "attachments" list of the files at paths when there are any:
// {"content_base64": the file's bytes in standard Base64, "filename": the last element of its path} each, in
// order. Each file is read and encoded piece by piece straight into its place in the text, so that its Base64
// is made once and held once. The first file that cannot be read gives "Couldn't read %s: %w".
[[nodiscard]] Result<std::string> encodeWithAttachments(nlohmann::json body, const std::vector<std::string>& paths);

}  // namespace quorvel::commands
