/*
 * Turns a tool's argument record into a JSON Schema, checks a call's arguments against that
 * record, and reads them back typed. validateArguments applies its rules in a fixed order and
 * stops at the first broken one. Its messages are built from typeRule, checkField and plain, so
 * each names the value, its type and the types wanted. checkWholeNumbers is a second pass for
 * 64-bit range. The Arguments readers assume both passes succeeded, and treat an absent key and a
 * null one alike.
 */
#include "mcp/schema.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/quote.h"

namespace quorvel::mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A value's JSON Schema type: a number with no fraction counts as "integer".
std::string typeOf(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::string: return "string";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    // Integral floats such as 3.0 report "integer", so they satisfy a wholeNumber field; 3.5
    // reports "number" and is refused.
    case json::value_t::number_float: {
      double number = value.get<double>();
      return std::isfinite(number) && std::trunc(number) == number ? "integer" : "number";
    }
    // Kinds with no schema type, such as binary or discarded values, report "unknown", which no
    // field wants.
    default: return "unknown";
  }
}

// A value in its plain form: texts unquoted, lists as [a b], objects as map[k:v] with sorted keys.
void appendPlain(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::string: out += value.get_ref<const std::string&>(); return;
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ' ';
        first = false;
        appendPlain(out, item);
      }
      out += ']';
      return;
    }
    case json::value_t::object: {
      out += "map[";
      bool first = true;
      for (const auto& [key, item] : value.items()) {  // json objects keep their keys sorted
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        appendPlain(out, item);
      }
      out += ']';
      return;
    }
    // Numbers, booleans and null print as compact JSON, so plain({"b":[1,"x"],"a":true}) gives
    // map[a:true b:[1 x]].
    default: out += value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

std::string plain(const json& value) {
  std::string out;
  appendPlain(out, value);
  return out;
}

// The types a field accepts, as its schema writes them.
std::vector<std::string> wantedTypes(ArgType type) {
  switch (type) {
    case ArgType::text: return {"string"};
    case ArgType::yesNo: return {"boolean"};
    case ArgType::wholeNumber: return {"integer"};
    case ArgType::textList: return {"null", "array"};
    case ArgType::yesNoOrUnset: return {"null", "boolean"};
    case ArgType::textMap: return {"object"};
  }
  return {};
}

// "type: ..." when value's type is not among wanted; empty when it is. An integer also passes as a number.
std::string typeRule(const json& value, const std::vector<std::string>& wanted) {
  std::string actual = typeOf(value);
  for (const auto& want : wanted) {
    if (want == actual) return {};
  }
  // One wanted type reads "want X"; several, as for textList's null-or-array, are listed together.
  if (wanted.size() == 1) return fmt::format("type: {} has type {}, want {}", plain(value), quote(actual), quote(wanted[0]));
  return fmt::format("type: {} has type {}, want one of {}", plain(value), quote(actual), quoteList(wanted));
}

// The rule a field's value breaks, already prefixed with "validating <location>: "; empty when none.
std::string checkField(const ArgField& field, const json& value) {
  std::string location = "/properties/" + field.key;
  if (auto broken = typeRule(value, wantedTypes(field.type)); !broken.empty()) {
    return fmt::format("validating {}: {}", location, broken);
  }
  std::string inner;
  // Items are checked only once the value is an array; a null list passes with nothing inside to
  // check.
  if (field.type == ArgType::textList && value.is_array()) {
    for (const auto& item : value) {
      if (auto broken = typeRule(item, {"string"}); !broken.empty()) {
        inner = fmt::format("validating {}/items: {}", location, broken);
        break;
      }
    }
  } else if (field.type == ArgType::textMap) {
    for (const auto& [key, item] : value.items()) {
      if (auto broken = typeRule(item, {"string"}); !broken.empty()) {
        inner = fmt::format("validating {}/additionalProperties: {}", location, broken);
        break;
      }
    }
  }
  if (inner.empty()) return {};
  // The inner rule is wrapped once more, e.g. "validating /properties/tags: validating
  // /properties/tags/items: type: ..." for a non-text item.
  return fmt::format("validating {}: {}", location, inner);
}

// A linear scan by key, giving nullptr when the record has no such field; used to find unknown
// argument keys.
const ArgField* fieldOf(const ArgRecord& record, std::string_view key) {
  for (const auto& field : record) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

}  // namespace

ordered_json inputSchema(const ArgRecord& record) {
  ordered_json properties = ordered_json::object();
  ordered_json required = ordered_json::array();
  for (const auto& field : record) {
    ordered_json property = ordered_json::object();
    auto types = wantedTypes(field.type);
    // A field with one type gets a plain string and one with several gets an array, e.g.
    // yesNoOrUnset gives ["null","boolean"].
    if (types.size() == 1) property["type"] = types[0];
    else property["type"] = types;
    if (field.type == ArgType::textList) property["items"] = {{"type", "string"}};
    if (field.type == ArgType::textMap) property["additionalProperties"] = {{"type", "string"}};
    property["description"] = field.description;
    properties[field.key] = std::move(property);
    if (field.required) required.push_back(field.key);
  }
  ordered_json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = std::move(required);
  schema["additionalProperties"] = false;
  return schema;
}

Result<void> validateArguments(const ArgRecord& record, const json& arguments) {
  // A root that is not an object, such as an array, fails before any field is looked at.
  if (auto broken = typeRule(arguments, {"object"}); !broken.empty()) return fail("validating root: " + broken);
  std::vector<std::string> missing;
  for (const auto& field : record) {
    // Only presence is checked here: a required key given as null still counts as given, and is
    // left to checkField's type rule.
    if (field.required && !arguments.contains(field.key)) missing.push_back(field.key);
  }
  if (!missing.empty()) return fail("validating root: required: missing properties: " + quoteList(missing));
  for (const auto& field : record) {
    auto value = arguments.find(field.key);
    if (value == arguments.end()) continue;
    if (auto broken = checkField(field, *value); !broken.empty()) return fail("validating root: " + broken);
  }
  std::vector<std::string> unknown;
  // Unknown keys are gathered in the object's sorted key order and reported together, unlike field
  // rules, where the first broken one stops.
  for (const auto& [key, value] : arguments.items()) {
    if (fieldOf(record, key) == nullptr) unknown.push_back(key);
  }
  if (!unknown.empty()) return fail("validating root: unexpected additional properties " + quoteList(unknown));
  return {};
}

Result<void> checkWholeNumbers(const ArgRecord& record, const json& arguments) {
  for (const auto& field : record) {
    if (field.type != ArgType::wholeNumber) continue;
    auto value = arguments.find(field.key);
    if (value == arguments.end()) continue;
    // nlohmann counts unsigned numbers as integers too, so the next line narrows them:
    // 9223372036854775808 parses unsigned and fails, while 9223372036854775807 fits.
    bool fits = value->is_number_integer();
    if (value->is_number_unsigned()) fits = value->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max());
    if (value->is_number_float()) {
      // -2^63 is exact as a double; 2^63 is the first value past the top.
      double number = value->get<double>();
      // After validateArguments, only integral floats reach here: 1e19 is out of range, and
      // -9.2e18 fits.
      fits = number >= -9223372036854775808.0 && number < 9223372036854775808.0;
    }
    if (!fits) {
      return fail(fmt::format("json: cannot read number {} into {}, a whole number of 64 bits", plain(*value),
                              quote(field.key)));
    }
  }
  return {};
}

const json* Arguments::find(std::string_view key) const {
  auto it = object_.find(key);
  // A key given as null reads the same as an absent one. object_ is a reference, so the JSON must
  // outlive this Arguments.
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Arguments::text(std::string_view key) const {
  const json* value = find(key);
  return value ? value->get<std::string>() : std::string();
}

bool Arguments::yesNo(std::string_view key) const {
  const json* value = find(key);
  return value && value->get<bool>();
}

int64_t Arguments::wholeNumber(std::string_view key) const {
  const json* value = find(key);
  if (!value) return 0;
  // An integral float such as 5.0 comes back as 5; checkWholeNumbers has already kept it within
  // int64 range for the cast.
  if (value->is_number_float()) return static_cast<int64_t>(value->get<double>());
  return value->get<int64_t>();
}

std::optional<std::vector<std::string>> Arguments::textList(std::string_view key) const {
  const json* value = find(key);
  if (!value) return std::nullopt;
  // validateArguments has checked the shape; otherwise nlohmann's get throws type_error on a
  // non-text item.
  return value->get<std::vector<std::string>>();
}

std::optional<bool> Arguments::yesNoOrUnset(std::string_view key) const {
  const json* value = find(key);
  if (!value) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::map<std::string, std::string>> Arguments::textMap(std::string_view key) const {
  const json* value = find(key);
  if (!value) return std::nullopt;
  return value->get<std::map<std::string, std::string>>();
}

}  // namespace quorvel::mcp
