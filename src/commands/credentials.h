// SMTP credentials: generated passwords, the addresses a credential sends as, expiry days, finding a credential
// by its user name, and printing the API's answer to creating or changing one.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "httpapi/session.h"

namespace quorvel::commands {

// The characters of a generated password: no l, I, O, 0 or 1, which are easily mistaken for one another.
inline constexpr std::string_view passwordAlphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// 24 characters, each an unbiased draw from passwordAlphabet through the system's random source; fails (never
// a weaker password) when the source fails.
[[nodiscard]] Result<std::string> generatePassword();

// Each name completed to name@domain when it holds no "@"; one that holds "@" is kept whole. Same order.
std::vector<std::string> fullAddresses(const std::vector<std::string>& names, std::string_view domain);

// The last second of the local day written as YYYY-MM-DD, as RFC 3339 text in UTC ("...Z"); fails with
// "Write the date as YYYY-MM-DD, such as 2026-12-31, not %q." when the text is not a real date in that form.
[[nodiscard]] Result<std::string> endOfDay(std::string_view day);

// The SENDS AS cell: the first three addresses without "@domain", joined by ", ", then " and N more".
std::string sendsAsText(const std::vector<std::string>& sendsAs, std::string_view domain);

// The API path of a domain's credential list: domainPath of the domain and "/credentials".
std::string credentialsPath(std::string_view domain);

// The API path of the domain's credential whose user name is exactly username (case counts); fails with
// "%s has no SMTP credential %s. List them with: quorvel credentials show %s" when there is none.
[[nodiscard]] Result<std::string> credentialPath(const httpapi::Session& session, std::string_view domain,
                                                 std::string_view username);

// The answer to creating or changing a credential. JSON mode: the answer's object with sorted keys and, when
// password is not empty, the password under "password" (an answer that is not an object fails, after an object
// holding the password alone has been printed, so the password is never lost). Text mode: the OK line, the password lines when
// password is not empty, then the SMTP settings; an answer whose settings do not decode fails after the lines
// already printed.
[[nodiscard]] Result<void> printCredentialAnswer(std::ostream& out, std::string_view answer, std::string_view password,
                                                 std::string_view okText);

}  // namespace quorvel::commands
