// The sandbox's state: the SQLite schema, the demo account it starts with, and the generator of large accounts.
#pragma once

#include <memory>
#include <string>

#include "sandbox/db.h"

namespace quorvel::sandbox {

struct Seeds {
  int domains = 0;         // further domains, named domain-00001.example and so on
  int aliasesPerDomain = 0;  // aliases on each of them, alias-00001 and so on
};

// The state at path (":memory:" for none). A new or reset state gets the schema, the demo account with a new random
// API key, and the seeds. Throws DbError when the file cannot be opened or is not a sandbox state.
std::unique_ptr<Db> openState(const std::string& path, bool reset, const Seeds& seeds);

// Whether the state at path already holds an account (false for a missing file).
bool stateExists(const std::string& path);

// The demo account's API key and email.
std::string apiKey(Db& db);
std::string accountEmail(Db& db);

// The domain every new state starts with, verified and with a few aliases, rules, logs and templates.
inline constexpr const char* demoDomain = "acme.example";

}  // namespace quorvel::sandbox
