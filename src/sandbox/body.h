// Reading a request's JSON body against what an endpoint accepts: the body must be a JSON object, each key one the
// endpoint knows, each value of the right type. Every refusal is collected as a field error, and finish() throws
// them together as one 422 Problem, so the caller learns all that is wrong at once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/problem.h"

namespace quorvel::sandbox {

class Body {
 public:
  // Throws a 400 Problem when text is not JSON or not an object; unknown keys become field errors.
  Body(std::string_view text, std::initializer_list<std::string_view> knownKeys);

  // Present with any value, null included.
  bool has(std::string_view key) const { return object_.contains(key); }
  bool isNull(std::string_view key) const { return has(key) && object_.at(std::string(key)).is_null(); }

  // The value when present and of the type; absent (and a field error recorded) when of another type.
  // A null counts as absent for these three.
  std::optional<std::string> text(std::string_view key);
  std::optional<bool> boolean(std::string_view key);
  std::optional<int64_t> integer(std::string_view key);
  // The value as it came, or null when absent.
  const nlohmann::json* value(std::string_view key) const;

  // A text that must be present and not empty.
  std::string requiredText(std::string_view key);

  void refuse(std::string field, std::string detail) { errors_.push_back({std::move(field), std::move(detail)}); }
  bool refused() const { return !errors_.empty(); }
  // Throws the collected field errors, if any.
  void finish() const;

 private:
  nlohmann::json object_;
  std::vector<FieldProblem> errors_;
};

}  // namespace quorvel::sandbox
