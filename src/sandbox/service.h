// What every endpoint handler works with: the state, the sandbox's settings, the request as the router parsed it
// and the answer it gives. Handlers run one at a time, each inside its own transaction (see router.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/db.h"

namespace quorvel::sandbox {

struct Settings {
  int pageSize = 250;  // the most items one page holds, whatever limit asks for
};

struct Call {
  std::string method;
  std::vector<std::string> params;  // the path's variable segments, percent-decoded, in order
  std::multimap<std::string, std::string> query;
  std::string body;
  std::string idempotencyKey;  // empty when the header is absent
  std::string baseUrl;         // such as http://127.0.0.1:7420, for links the answers hold

  // The first value of a query key, or absent.
  std::optional<std::string> queryValue(const std::string& key) const;
};

struct Answer {
  int status = 200;
  std::optional<nlohmann::json> body;  // absent: the body is json, or none (204) when that is empty too
  std::string json;                    // a body written as JSON text already (see json_text.h)
};

struct Service {
  Db& db;
  Settings settings;
};

// A domain of the account, found by name without regard to ASCII case; throws a 404 Problem when it is not there.
struct DomainRef {
  int64_t id = 0;
  std::string name;
};
DomainRef requireDomain(Service& service, const std::string& name);

// A JSON column as stored (every JSON column is written by the sandbox itself).
nlohmann::json jsonColumn(const std::string& text);

// A text column that may be empty, as JSON: the text, or null when it is empty.
nlohmann::json textOrNull(const std::string& text);

// Reads a list of destinations ({type, address}) from key of the body; refusals go to the body's field errors.
class Body;
nlohmann::json readDestinations(Body& body, const std::string& key);

}  // namespace quorvel::sandbox
