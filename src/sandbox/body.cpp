/*
 * Implements Body's parsing and typed reads. The constructor parses once and refuses every unknown
 * key up front. Each typed getter looks its key up through value(), treats null like absence, and
 * records a field error instead of throwing on a wrong type. Errors pile up in errors_ until
 * finish() throws them together.
 */
#include "sandbox/body.h"

namespace quorvel::sandbox {

Body::Body(std::string_view text, std::initializer_list<std::string_view> knownKeys) {
  // With no callback and exceptions off, bad JSON yields a discarded value instead of throwing,
  // which the next line checks.
  object_ = nlohmann::json::parse(text, nullptr, false);
  if (object_.is_discarded()) {
    throw ApiProblem{400, "malformed_json", "The request body isn't valid JSON.", {}};
  }
  if (!object_.is_object()) {
    throw ApiProblem{400, "malformed_json", "The request body must be a JSON object.", {}};
  }
  for (const auto& [key, ignored] : object_.items()) {
    bool known = false;
    for (std::string_view k : knownKeys) known = known || k == key;
    // Unknown keys do not stop the reading; they join the errors so finish() reports them along
    // with the rest.
    if (!known) refuse(key, "This endpoint doesn't take " + key + ".");
  }
}

const nlohmann::json* Body::value(std::string_view key) const {
  auto found = object_.find(key);
  return found == object_.end() ? nullptr : &*found;
}

std::optional<std::string> Body::text(std::string_view key) {
  const nlohmann::json* v = value(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    refuse(std::string(key), "Give " + std::string(key) + " as text.");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<bool> Body::boolean(std::string_view key) {
  const nlohmann::json* v = value(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) {
    refuse(std::string(key), "Give " + std::string(key) + " as true or false.");
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<int64_t> Body::integer(std::string_view key) {
  const nlohmann::json* v = value(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_number_integer()) {
    refuse(std::string(key), "Give " + std::string(key) + " as a whole number.");
    return std::nullopt;
  }
  return v->get<int64_t>();
}

std::string Body::requiredText(std::string_view key) {
  // Absent, null and empty text all get the same "Give" error. A non-text value such as 5 is
  // refused once, by text(): v is empty and wasGiven is true, so no second error is added.
  bool wasGiven = value(key) != nullptr && !value(key)->is_null();
  std::optional<std::string> v = text(key);
  if (v && !v->empty()) return *v;
  if (!wasGiven || v) refuse(std::string(key), "Give " + std::string(key) + ".");
  return "";
}

void Body::finish() const {
  if (!errors_.empty()) throw invalidFields(errors_);
}

}  // namespace quorvel::sandbox
