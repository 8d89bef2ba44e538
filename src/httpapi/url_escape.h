// Escaping of texts put into URLs: path segments (domainPath and escapePathSegment are declared in session.h)
// and list queries.
#pragma once

#include <string>
#include <string_view>

#include "httpapi/session.h"

namespace quorvel::httpapi {

// A query key or value: A-Za-z0-9 and "-_.~" unchanged, a blank as "+", every other byte as %XX.
std::string escapeQueryPart(std::string_view text);

// "key=value" pairs in key order, each part escaped, joined by "&".
std::string encodeQuery(const Query& query);

}  // namespace quorvel::httpapi
