/*
 * Turns decoded frames into the PNG interface's picture form. Indexed pictures carry the full
 * 256-entry palette and a one-entry transparency table, and 16-bit frames become 8-bit RGB
 * samples. fileError builds the messages that name a file.
 */
#include "img/picture.h"

namespace img {

platform::PngPicture indexedPicture(const sti::Frame& frame, const sti::Palette& palette) {
  platform::PngPicture picture;
  picture.width = frame.width;
  picture.height = frame.height;
  picture.colour = platform::PngPicture::Colour::Indexed;
  picture.samples = frame.indices;
  picture.palette.resize(sti::kColourCount);
  for (std::size_t i = 0; i < sti::kColourCount; ++i) {
    picture.palette[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  }
  // A transparency table one entry long gives alpha 0 to index 0. Entries past its end count as
  // opaque in PNG.
  picture.paletteAlpha = {0};  // index 0 transparent, every other entry opaque
  return picture;
}

platform::PngPicture indexedPicture(sti::Frame&& frame, const sti::Palette& palette) {
  // A frame with no indices lets the palette be built without copying pixels; the indices are then
  // moved in.
  const sti::Frame size{frame.width, frame.height, {}};
  platform::PngPicture picture = indexedPicture(size, palette);
  picture.samples = std::move(frame.indices);
  return picture;
}

platform::PngPicture rgbPicture(const sti::Frame16& frame) {
  platform::PngPicture picture;
  picture.width = frame.width;
  picture.height = frame.height;
  picture.colour = platform::PngPicture::Colour::Rgb;
  // Three samples per pixel, reserved before widening.
  picture.samples.reserve(frame.rgb565.size() * 3);
  for (std::uint16_t pixel : frame.rgb565) {
    const std::array<std::uint8_t, 3> rgb = sti::rgbOf565(pixel);
    picture.samples.insert(picture.samples.end(), rgb.begin(), rgb.end());
  }
  return picture;
}

Error fileError(const std::string& what, const std::string& path, const std::string& detail) {
  std::string message = what + " '" + path + "'";
  // An empty detail leaves the message as "what 'path'".
  if (!detail.empty()) message += ": " + detail;
  return Error{std::move(message)};
}

}  // namespace img
