// The three keys of a page envelope, matched as the service's other clients match keys to fields.
#pragma once

#include <string>
#include <string_view>

#include "rawjson/decode_string.h"

namespace quorvel::rawjson::detail {

enum class Field { other, data, nextCursor, hasMore };

// The field a key names; keyBody is the key as written, without its quotes.
inline Field fieldNamed(std::string_view keyBody) {
  std::string key;
  if (keyBody.find('\\') != std::string_view::npos) {
    appendDecodedString(key, keyBody);
    keyBody = key;
  }
  if (keyNamesField(keyBody, "data")) return Field::data;
  if (keyNamesField(keyBody, "next_cursor")) return Field::nextCursor;
  if (keyNamesField(keyBody, "has_more")) return Field::hasMore;
  return Field::other;
}

}  // namespace quorvel::rawjson::detail
