// The quick reading of an alias item of a listing page, for the item as the service writes nearly every one: keys
// and texts of plain ASCII, each value of its field's own type or null. A long alias table reads its rows this way
// in a few hundred instructions each, where the general record reader takes thousands.
#pragma once

#include "httpapi/records.h"
#include "rawjson/rawjson.h"

namespace quorvel::httpapi {

// Reads item, an item of a page whose check found it valid JSON, into out, with the result that decoding it into
// an Alias would give, and returns true. Returns false, out unchanged, when the item is not plain in the sense
// above (a key or text with an escape or a byte above ASCII, a value of another type, an id that is not a plain
// whole number in range, a destination that is not an object of texts, a number with an exponent, or an array or
// object under a key the alias does not have, either of which may hold a number too large for a double): the
// record reader then reads the item, and tells any error in it.
bool readPlainAlias(std::string_view item, Alias& out);

}  // namespace quorvel::httpapi
