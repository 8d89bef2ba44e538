// The quick reading of an alias item of a listing page, for the item as the service writes nearly every one: keys
// and texts of plain ASCII, each value of its field's own type or null. A long alias table reads its rows this way
// in a few hundred instructions each, where the general record reader takes thousands.
#pragma once

#include "httpapi/records.h"
#include "rawjson/rawjson.h"

namespace quorvel::httpapi {

// Reads item, whose page's check noted its members, into out, with the result decodeListItem would give, and
// returns true; returns false, out unchanged, when the item is not plain in the sense above (a key or text with an
// escape or a byte above ASCII, a value of another type, an id that is not a plain whole number in range, a
// destination that is not an object of texts), which leaves the item, and any error in it, to decodeListItem.
bool readPlainAlias(const rawjson::ItemView& item, Alias& out);

}  // namespace quorvel::httpapi
