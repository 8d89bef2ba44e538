// The service's text search: "query" keeps the names that contain the text, ignoring case.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::sandbox {

// The text with every character case-folded, so that two texts that differ only in case fold alike.
std::string foldCase(std::string_view text);

// Whether text contains needle once both are case-folded; an empty needle is in every text.
bool containsIgnoringCase(std::string_view text, std::string_view needle);

}  // namespace quorvel::sandbox
