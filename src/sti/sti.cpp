#include "sti/sti.h"

namespace sti {

Image parse(const std::uint8_t*, std::size_t) { throw FormatError("not implemented yet"); }
std::vector<std::uint8_t> serialize(const Image&) { throw FormatError("not implemented yet"); }
Frame16 frame16Of(const Image&) { throw FormatError("not implemented yet"); }
Image fromFrame16(const Frame16&) { throw FormatError("not implemented yet"); }
Image fromFrames(const Palette&, const std::vector<Frame>&, const std::vector<std::pair<std::int16_t, std::int16_t>>&) {
  throw FormatError("not implemented yet");
}
std::array<std::uint8_t, 3> rgbOf565(std::uint16_t) { throw FormatError("not implemented yet"); }
std::uint16_t rgb565Of(std::uint8_t, std::uint8_t, std::uint8_t) { throw FormatError("not implemented yet"); }

}  // namespace sti
