/*
 * Helpers shared by endpoint handlers: reading query values, finding a domain by name, turning
 * stored text columns into JSON, and checking destination lists in a request body.
 * readDestinations records each problem through Body::refuse and goes on, so every field error in
 * one body is gathered in a single pass.
 */
#include "sandbox/service.h"

#include "base/ascii.h"
#include "sandbox/body.h"
#include "sandbox/problem.h"
#include "sandbox/values.h"

namespace quorvel::sandbox {

std::optional<std::string> Call::queryValue(const std::string& key) const {
  auto found = query.find(key);
  // A key that isn't in the query gives nullopt.
  if (found == query.end()) return std::nullopt;
  return found->second;
}

DomainRef requireDomain(Service& service, const std::string& name) {
  auto row = service.db.query("SELECT id, name FROM domains WHERE name = ?");
  // The given name is ASCII-lowered before the lookup, and the returned name is the stored one.
  if (!row.with(asciiLowered(name)).step()) throw notFound(name + " isn't a domain on this account.");
  return {row.integer(0), row.text(1)};
}

nlohmann::json textOrNull(const std::string& text) { return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text); }

nlohmann::json jsonColumn(const std::string& text) {
  if (text.empty()) return nullptr;
  return nlohmann::json::parse(text);
}

nlohmann::json readDestinations(Body& body, const std::string& key) {
  nlohmann::json list = nlohmann::json::array();
  const nlohmann::json* given = body.value(key);
  // A missing or null key yields an empty list with no refusal.
  if (given == nullptr || given->is_null()) return list;
  if (!given->is_array()) {
    body.refuse(key, "Give " + key + " as a list of {type, address} objects.");
    return list;
  }
  for (size_t i = 0; i < given->size(); ++i) {
    const nlohmann::json& item = (*given)[i];
    std::string field = key + "[" + std::to_string(i) + "]";
    // Each item needs exactly the two string members type and address; anything else is refused as
    // key[i] and left out of the list.
    if (!item.is_object() || !item.contains("type") || !item.contains("address") || !item["type"].is_string() ||
        !item["address"].is_string() || item.size() != 2) {
      body.refuse(field, "Give each destination as an object with the texts type and address.");
      continue;
    }
    std::string type = item["type"].get<std::string>();
    std::string address = item["address"].get<std::string>();
    if (type == "email") {
      if (!isEmailAddress(address)) body.refuse(field, address + " isn't an email address.");
    } else if (type == "webhook") {
      if (!(address.starts_with("https://") || address.starts_with("http://")) || address.size() < 12 ||
          address.find_first_of(" \t\r\n") != std::string::npos) {
        body.refuse(field, address + " isn't an http:// or https:// URL.");
      }
    } else {
      body.refuse(field, "A destination's type is email or webhook, not " + type + ".");
    }
    // Items refused for their type or address are still appended.
    list.push_back({{"type", type}, {"address", address}});
  }
  return list;
}

}  // namespace quorvel::sandbox
