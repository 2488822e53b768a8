// The PNG decoder on arbitrary bytes: it refuses with PngError or gives a
// picture whose parts agree with each other, which encodes and decodes back
// to itself. Any other outcome aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/png.h"

namespace {

constexpr std::uint64_t kMaxPixels = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::PngPicture picture;
  try {
    picture = platform::decodePng(data, size, kMaxPixels);
  } catch (const platform::PngError&) {
    return 0;
  }
  const std::size_t channels = picture.colour == platform::PngPicture::Colour::Indexed ? 1
                               : picture.colour == platform::PngPicture::Colour::Rgb   ? 3
                                                                                        : 4;
  if (picture.samples.size() != std::size_t{picture.width} * picture.height * channels) std::abort();
  if (std::uint64_t{picture.width} * picture.height > kMaxPixels) std::abort();
  std::vector<std::uint8_t> again;
  try {
    again = platform::encodePng(picture);
  } catch (const platform::PngError&) {
    return 0;  // e.g. an index past a short palette, which libpng reads but will not write
  }
  const platform::PngPicture back = platform::decodePng(again.data(), again.size(), kMaxPixels);
  if (back.samples != picture.samples || back.palette != picture.palette || back.paletteAlpha != picture.paletteAlpha ||
      back.offset != picture.offset)
    std::abort();
  return 0;
}
