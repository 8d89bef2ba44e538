// From an HTTP request to a handler: the path below /v1 split into segments and percent-decoded one by one (an
// escaped slash or a dot segment is refused, so a segment never becomes two), matched against the table of
// endpoints.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/service.h"

namespace quorvel::sandbox {

using Handler = Answer (*)(Service&, const Call&);

struct Match {
  Handler handler = nullptr;
  std::vector<std::string> params;
};

// The handler of method at rawPath (the request target before "?", not decoded). Throws a 400 Problem for a path
// that does not decode into clean segments, 404 for an unknown path and 405 (naming the methods it takes) for a
// known path with another method.
Match findRoute(std::string_view method, std::string_view rawPath);

// The key=value pairs of a query (the request target after "?"), percent-decoded, "+" read as a blank. Throws a
// 400 Problem for a malformed percent escape.
std::multimap<std::string, std::string> parseQuery(std::string_view query);

}  // namespace quorvel::sandbox
