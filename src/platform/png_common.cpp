/*
 * Validates pictures before encoding and sizes before decoding for both PNG implementations. It
 * also writes a whole picture by handing its samples, one row at a time, to the implementation's
 * row-based encodePng. checkPicture runs checkPictureShape first, then the sample count, then, for
 * Indexed pictures only, the indices, so each later check can rely on the earlier ones. Every
 * refusal throws PngError with a message that names the numbers involved.
 */
#include "platform/png_common.h"

#include <algorithm>
#include <string>

namespace platform {

std::size_t samplesPerPixel(PngPicture::Colour colour) {
  switch (colour) {
    case PngPicture::Colour::Indexed:
      return 1;
    case PngPicture::Colour::Rgb:
      return 3;
    case PngPicture::Colour::Rgba:
      break;
  }
  // Rgba leaves the switch and gets 4, as does any value past the three enumerators.
  return 4;
}

void checkPicture(const PngPicture& picture) {
  checkPictureShape(picture);
  // Computed in 64 bits so it cannot wrap: even 0x7FFFFFFF x 0x7FFFFFFF x 4 stays below 2^64.
  const std::uint64_t expected = std::uint64_t{picture.width} * picture.height * samplesPerPixel(picture.colour);
  if (picture.samples.size() != expected)
    throw PngError("the picture holds " + std::to_string(picture.samples.size()) + " samples, not " +
                   std::to_string(expected));
  if (picture.colour == PngPicture::Colour::Indexed) checkIndices(picture);
}

void checkPictureShape(const PngPicture& picture) {
  if (picture.width == 0 || picture.height == 0) throw PngError("a PNG needs at least one pixel");
  // PNG's own limit on a dimension is 2^31 - 1.
  if (picture.width > 0x7FFFFFFFu || picture.height > 0x7FFFFFFFu) throw PngError("the picture is too large");
  if (picture.colour != PngPicture::Colour::Indexed) return;
  if (picture.palette.empty() || picture.palette.size() > 256)
    throw PngError("a palette of " + std::to_string(picture.palette.size()) + " colours");
  if (picture.paletteAlpha.size() > picture.palette.size())
    throw PngError("more transparency entries than palette colours");
}

void checkRowIndices(const std::uint8_t* row, std::size_t count, std::size_t paletteSize) {
  // A palette of 256 entries covers every byte value, so no index can be past it; an empty row has
  // no maximum to take.
  if (count == 0 || paletteSize >= 256) return;
  const std::uint8_t highest = *std::max_element(row, row + count);
  // With a palette of 16 colours, index 15 passes and index 16 is refused.
  if (highest >= paletteSize)
    throw PngError("index " + std::to_string(highest) + " is past the palette of " + std::to_string(paletteSize) +
                   " colours");
}

// Both implementations write a whole picture through their row encoder.
std::vector<std::uint8_t> encodePng(const PngPicture& picture) {
  // The whole picture is checked first, because the row source below copies samples without bounds
  // checks of its own.
  checkPicture(picture);
  const std::size_t rowBytes = std::size_t{picture.width} * samplesPerPixel(picture.colour);
  const std::uint8_t* next = picture.samples.data();
  // `next` is captured by reference and moves on one row per call, which holds only because rows
  // are asked for in order, each once: call k copies samples[k x rowBytes] onward.
  return encodePng(picture, [&](std::uint8_t* row) {
    std::copy_n(next, rowBytes, row);
    next += rowBytes;
  });
}

void checkIndices(const PngPicture& picture) {
  // max_element on an empty range would give end(), which must not be dereferenced.
  if (picture.samples.empty()) return;
  const std::uint8_t highest = *std::max_element(picture.samples.begin(), picture.samples.end());
  if (highest >= picture.palette.size())
    throw PngError("index " + std::to_string(highest) + " is past the palette of " +
                   std::to_string(picture.palette.size()) + " colours");
}

void checkPixelLimit(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
  // Both factors come from 32-bit sizes, so their product fits in 64 bits.
  if (width * height > maxPixels)
    throw PngError(std::to_string(width) + " x " + std::to_string(height) + " pixels are more than the " +
                   std::to_string(maxPixels) + " allowed");
}

void checkByteLimit(std::uint64_t bytes, std::uint64_t maxBytes) {
  if (bytes > maxBytes)
    throw PngError("the pixels take " + std::to_string(bytes) + " bytes, more than the " + std::to_string(maxBytes) +
                   " allowed");
}

void trimOpaqueAlpha(std::vector<std::uint8_t>& alpha) {
  while (!alpha.empty() && alpha.back() == 0xFF) alpha.pop_back();
}

}  // namespace platform
