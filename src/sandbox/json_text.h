// JSON written straight into text, for answers made at every request (pages of lists), where building a
// nlohmann::json value first costs more than the query. Gives the bytes nlohmann's dump() gives for the same value
// when keys are written in the order nlohmann keeps them (sorted).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::sandbox {

class JsonText {
 public:
  JsonText& beginObject() { return open('{'); }
  JsonText& endObject() { return close('}'); }
  JsonText& beginArray() { return open('['); }
  JsonText& endArray() { return close(']'); }
  // The key of the next member of an object.
  JsonText& key(std::string_view name);
  JsonText& string(std::string_view text);
  JsonText& number(int64_t value);
  JsonText& boolean(bool value) { return literal(value ? "true" : "false"); }
  JsonText& null() { return literal("null"); }
  // A value that is JSON text already (compact, as dump() writes it).
  JsonText& raw(std::string_view json) { return literal(json); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  JsonText& open(char bracket);
  JsonText& close(char bracket);
  JsonText& literal(std::string_view text);
  void separate();

  std::string out_;
  bool afterValue_ = false;  // a comma comes before the next value or key
};

}  // namespace quorvel::sandbox
