// UTF-8 to and from the UTF-16 text of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::platform {

// Ill-formed input gives U+FFFD in its place.
std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view wide);

}  // namespace quorvel::platform
