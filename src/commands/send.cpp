// The request body of an email and the POST that queues it.
#include "commands/send.h"

#include <fmt/format.h>

#include "base/mailbox.h"
#include "base/quote.h"
#include "commands/common.h"

namespace quorvel::commands {

nlohmann::json toJSON(const emailAddress& address) {
  nlohmann::json object = {{"email", address.Email}};
  if (!address.Name.empty()) object["name"] = address.Name;
  return object;
}

Result<emailAddress> parseEmailAddress(std::string_view text) {
  auto mailbox = parseMailbox(text);
  // The error quotes the text and wraps parseMailbox's own error as its cause.
  if (!mailbox) return fail(Error::wrap(fmt::format("{} isn't an email address: ", quote(text)), mailbox.error()));
  return emailAddress{std::move(mailbox->email), std::move(mailbox->name)};
}

Result<std::vector<emailAddress>> parseEmailAddresses(const std::vector<std::string>& texts) {
  std::vector<emailAddress> addresses;
  addresses.reserve(texts.size());
  for (const auto& text : texts) {
    auto address = parseEmailAddress(text);
    // The first bad address ends the loop, and the later texts are not parsed.
    if (!address) return fail(address.error());
    addresses.push_back(std::move(*address));
  }
  return addresses;
}

Result<std::map<std::string, std::string>> parseKeyValues(std::string_view flagName,
                                                          const std::vector<std::string>& texts) {
  std::map<std::string, std::string> values;
  for (const auto& text : texts) {
    const auto equals = text.find('=');
    // A text without "=" or starting with it fails. "order=" gives an empty value, and "a=b=c"
    // gives key a and value "b=c".
    if (equals == std::string::npos || equals == 0) {
      return fail(fmt::format("Write {} as key=value, such as order=1182, not {}.", flagName, quote(text)));
    }
    // A repeated key keeps the last value, because operator[] overwrites.
    values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return values;
}

Result<outgoingEmail::Request> outgoingEmail::requestBody() const {
  Request request;
  nlohmann::json& body = request.body;
  // Starting from an empty object keeps the body an object even when every optional field is left
  // out.
  body = nlohmann::json::object();

  auto from = parseEmailAddress(From);
  if (!from) return fail(from.error());
  // The sending domain comes from the parsed address, so a display name can't change it.
  auto parts = splitAddress(from->Email);
  if (!parts) return fail(parts.error());
  request.domain = std::move(parts->domain);
  body["from"] = toJSON(*from);

  // Recipient lists are checked in the order to, cc, bcc, and an empty list adds no key at all.
  for (const auto& [key, texts] : {std::pair{"to", &To}, std::pair{"cc", &Cc}, std::pair{"bcc", &Bcc}}) {
    if (texts->empty()) continue;
    auto addresses = parseEmailAddresses(*texts);
    if (!addresses) return fail(addresses.error());
    nlohmann::json list = nlohmann::json::array();
    for (const auto& address : *addresses) list.push_back(toJSON(address));
    body[key] = std::move(list);
  }
  if (!ReplyTo.empty()) {
    auto replyTo = parseEmailAddress(ReplyTo);
    if (!replyTo) return fail(replyTo.error());
    body["reply_to"] = toJSON(*replyTo);
  }
  if (!Subject.empty()) body["subject"] = Subject;
  // parseSendAt rewrites the send time as RFC 3339; a time it can't read fails the whole request.
  if (!SendAt.empty()) {
    auto when = parseSendAt(SendAt);
    if (!when) return fail(when.error());
    body["send_at"] = std::move(*when);
  }
  if (!Text.empty()) body["text_body"] = Text;
  if (!HTML.empty()) body["html_body"] = HTML;
  if (!Template.empty()) {
    nlohmann::json data = nlohmann::json::object();
    // Without Data the template still gets an empty data object.
    if (Data) data = *Data;
    body["template"] = {{"id", Template}, {"data", std::move(data)}};
  }
  return request;
}

Result<std::string> queueEmail(const httpapi::Session& session, std::string_view domain,
                               const nlohmann::json& body) {
  auto encoded = httpapi::encodeBody(body);
  if (!encoded) return fail(encoded.error());
  return queueEncodedEmail(session, domain, *encoded);
}

Result<std::string> queueEncodedEmail(const httpapi::Session& session, std::string_view domain,
                                      std::string_view body) {
  // A new key is made for each call. The session's retries of this one request reuse it, but a
  // second call to this function is a second email.
  auto key = newIdempotencyKey();
  if (!key) return fail(key.error());
  return session.WriteOnceEncoded("POST", httpapi::domainPath(domain) + "/send", *key, body);
}

}  // namespace quorvel::commands
