/*
 * Helpers behind the credentials commands: passwords drawn from the system's secure random source,
 * sends-as addresses and expiry times for request bodies, lookup of a credential by user name, and
 * printing of the API's answer. credentialPath reads every page of the domain's list and scans it,
 * so each lookup costs a full listing. printCredentialAnswer parses a JSON object in JSON mode and
 * decodes an SMTPSettingsAnswer in text mode, and both modes print a given password before any
 * decode error is returned.
 */
#include "commands/credentials.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/json_message.h"
#include "base/quote.h"
#include "commands/common.h"
#include "platform/local_time.h"
#include "platform/secure_random.h"
#include "rawjson/rawjson.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

// The alphabet has 57 characters, so 24 unbiased draws give about 140 bits.
constexpr size_t passwordLength = 24;

// The answer as a JSON object; fails with "could not decode the API's answer: %w".
[[nodiscard]] Result<nlohmann::json> answerObject(std::string_view answer) {
  nlohmann::json object;
  try {
    object = nlohmann::json::parse(answer);
  } catch (const nlohmann::json::exception& e) {
    // The raw reader words a syntax error as the rest of the program does.
    auto valid = rawjson::validate(answer);
    // If the raw reader accepts text the library rejected, the library's own message is used
    // instead.
    return fail(Error::wrap("could not decode the API's answer: ", valid ? Error(jsonErrorMessage(e)) : valid.error()));
  }
  if (!object.is_object()) {
    // Valid JSON that is not an object, such as an array, fails with its type name: "expected an
    // object, not array".
    return fail(fmt::format("could not decode the API's answer: expected an object, not {}", object.type_name()));
  }
  return object;
}

}  // namespace

Result<std::string> generatePassword() {
  std::string password;
  password.reserve(passwordLength);
  for (size_t i = 0; i < passwordLength; ++i) {
    auto index = platform::secureRandomBelow(passwordAlphabet.size());
    if (!index) return fail(index.error());
    password += passwordAlphabet[*index];
  }
  return password;
}

std::vector<std::string> fullAddresses(const std::vector<std::string>& names, std::string_view domain) {
  std::vector<std::string> addresses;
  addresses.reserve(names.size());
  for (const auto& name : names) {
    addresses.push_back(name.find('@') == std::string::npos ? fmt::format("{}@{}", name, domain) : name);
  }
  return addresses;
}

Result<std::string> endOfDay(std::string_view day) {
  auto refuse = [day] { return fail(fmt::format("Write the date as YYYY-MM-DD, such as 2026-12-31, not {}.", quote(day))); };
  // In a zone two hours ahead of UTC, the local 23:59:59 becomes 21:59:59Z on the same day. Any
  // failure here gets the single date message, and the underlying error is dropped.
  const auto last = platform::lastSecondOfLocalDay(day);
  if (!last) return refuse();
  return platform::formatUTC(*last);
}

std::string sendsAsText(const std::vector<std::string>& sendsAs, std::string_view domain) {
  const std::string suffix = fmt::format("@{}", domain);
  std::string text;
  for (size_t i = 0; i < sendsAs.size() && i < 3; ++i) {
    std::string_view address = sendsAs[i];
    if (address.ends_with(suffix)) address.remove_suffix(suffix.size());
    if (i > 0) text += ", ";
    text += address;
  }
  if (sendsAs.size() > 3) text += fmt::format(" and {} more", sendsAs.size() - 3);
  return text;
}

std::string credentialsPath(std::string_view domain) { return httpapi::domainPath(domain) + "/credentials"; }

Result<std::string> credentialPath(const httpapi::Session& session, std::string_view domain,
                                   std::string_view username) {
  const std::string listPath = credentialsPath(domain);
  auto credentials = readEach<httpapi::Credential>(session, listPath);
  if (!credentials) return fail(credentials.error());
  for (const auto& credential : *credentials) {
    // The first credential whose Username matches exactly wins, and it supplies its ID for the
    // path.
    if (credential.Username == username) return fmt::format("{}/{}", listPath, credential.ID);
  }
  return fail(fmt::format("{0} has no SMTP credential {1}. List them with: quorvel credentials show {0}", domain,
                          username));
}

Result<void> printCredentialAnswer(std::ostream& out, std::string_view answer, std::string_view password,
                                   std::string_view okText) {
  if (textout::jsonOutput) {
    auto object = answerObject(answer);
    // The credential exists by now: an answer that cannot be read must not take its only copy of the password.
    if (!object && password.empty()) return fail(object.error());
    // When the answer cannot be read but a password was generated, an object holding only the
    // password is printed before the decode error is returned.
    nlohmann::json printed = object ? std::move(*object) : nlohmann::json::object();
    if (!password.empty()) printed["password"] = password;
    if (auto written = textout::Indented(out, printed); !written) return written;
    if (!object) return fail(object.error());
    return {};
  }
  textout::OK(out, okText);
  if (!password.empty()) out << "Password: " << password << "\nStore it now: it won't appear again.\n";
  auto settings = decode<httpapi::SMTPSettingsAnswer>(answer);
  if (!settings) return fail(settings.error());
  // smtp_settings is optional. Without it, only the OK line and any password lines appear. A
  // Security value of "starttls" prints as STARTTLS.
  if (const auto& smtp = settings->smtp_settings) {
    field(out, "Server", smtp->Host);
    field(out, "Port", fmt::format("{}, {}", smtp->Port, asciiUppered(smtp->Security)));
    field(out, "Username", smtp->Login);
  }
  return {};
}

}  // namespace quorvel::commands
