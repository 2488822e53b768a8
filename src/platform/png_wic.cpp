#include "platform/png.h"

namespace platform {

std::vector<std::uint8_t> encodePng(const PngPicture&) { throw PngError("not implemented yet"); }
PngPicture decodePng(const std::uint8_t*, std::size_t, std::uint64_t) { throw PngError("not implemented yet"); }

}  // namespace platform
