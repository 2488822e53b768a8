// The build without a Unicode library: names are never folded, and the
// rules say so where it matters.
#include "slf/unicode.h"

namespace slf {

const UnicodeFolding& unicodeFolding() { return unavailableUnicodeFolding(); }

}  // namespace slf
