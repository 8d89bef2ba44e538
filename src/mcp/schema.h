// A tool's arguments: the record that describes them, the JSON Schema built from it, the check of a call's
// arguments against it, and typed reading of the arguments once checked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace quorvel::mcp {

// The kinds of argument: text, yes/no, whole number, list of texts, yes/no/not given, text-to-text map.
enum class ArgType { text, yesNo, wholeNumber, textList, yesNoOrUnset, textMap };

struct ArgField {
  std::string key;  // the argument's name
  ArgType type;
  bool required = false;
  std::string description;
};

// A tool's arguments, in the order they are listed.
using ArgRecord = std::vector<ArgField>;

// The record as a JSON Schema: an object with the fields as properties in record order, the required keys (left
// out when none) and no other properties. Lists and yes/no/not given also accept null.
nlohmann::ordered_json inputSchema(const ArgRecord& record);

// Checks an object of arguments against the record's schema. The first broken rule is the error:
// "validating root: " and the rule, with a rule about one argument's value reported one level deeper
// ("validating root: validating /properties/last: type: ..."). Required keys are checked first, then each
// argument in record order, then unknown keys.
[[nodiscard]] Result<void> validateArguments(const ArgRecord& record, const nlohmann::json& arguments);

// Checks that each whole-number argument fits a 64-bit integer (the schema accepts any integral number).
[[nodiscard]] Result<void> checkWholeNumbers(const ArgRecord& record, const nlohmann::json& arguments);

// The arguments of one call, after validateArguments and checkWholeNumbers: an absent argument reads as empty
// (empty text, false, 0, nullopt).
class Arguments {
 public:
  explicit Arguments(const nlohmann::json& object) : object_(object) {}

  std::string text(std::string_view key) const;
  bool yesNo(std::string_view key) const;
  int64_t wholeNumber(std::string_view key) const;
  // nullopt when absent or null; an empty list when given as [].
  std::optional<std::vector<std::string>> textList(std::string_view key) const;
  // nullopt when absent or null.
  std::optional<bool> yesNoOrUnset(std::string_view key) const;
  // nullopt when absent or null.
  std::optional<std::map<std::string, std::string>> textMap(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  const nlohmann::json& object_;
};

}  // namespace quorvel::mcp
