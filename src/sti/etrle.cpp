#include "sti/sti.h"

namespace sti {

Decoded decodeEtrle(const std::uint8_t*, std::size_t, std::uint16_t, std::uint16_t) {
  throw FormatError("not implemented yet");
}
std::size_t etrleLength(const std::uint8_t*, std::size_t, std::uint16_t, std::uint16_t) {
  throw FormatError("not implemented yet");
}
std::vector<std::uint8_t> encodeEtrle(const Frame&, const std::vector<std::uint8_t>&) {
  throw FormatError("not implemented yet");
}

}  // namespace sti
