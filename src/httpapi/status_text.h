// The standard reason phrase of an HTTP status code, for answers whose status line has none (HTTP/2).
#pragma once

#include <string>
#include <string_view>

namespace quorvel::httpapi {

// "Bad Gateway" for 502; "" for a code without a standard phrase.
std::string_view statusText(long code);

// "502 Bad Gateway": the code and the reason phrase given, or the standard one when none was given; only the
// code when neither exists.
std::string statusLine(long code, std::string_view reasonGiven);

}  // namespace quorvel::httpapi
