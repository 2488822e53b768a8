#include "sti/sti.h"

namespace sti {

std::uint64_t pixelDigest(const Frame&) { throw FormatError("not implemented yet"); }
std::uint64_t pixelDigest(const Frame16&) { throw FormatError("not implemented yet"); }
Split split(const Image&) { throw FormatError("not implemented yet"); }
Image assemble(const Blueprint&, const std::vector<Frame>&) { throw FormatError("not implemented yet"); }
Split16 split16(const Image&) { throw FormatError("not implemented yet"); }
Image assemble16(const Blueprint&, const Frame16&) { throw FormatError("not implemented yet"); }

}  // namespace sti
