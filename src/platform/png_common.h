#pragma once

// The checks and conventions both PNG implementations share.

#include <cstdint>
#include <vector>

#include "platform/png.h"

namespace platform {

// 1 for Indexed, 3 for Rgb, 4 for Rgba.
std::size_t samplesPerPixel(PngPicture::Colour colour);
// Refuses a picture encodePng cannot write: no pixels, a sample count that is
// not width x height x samplesPerPixel, a palette of none or more than 256
// entries, more alpha entries than colours, an index past the palette.
void checkPicture(const PngPicture& picture);
// The same checks without the samples: the size, the palette and its alpha.
void checkPictureShape(const PngPicture& picture);
// Refuses an Indexed row with an index past the palette of `paletteSize`.
void checkRowIndices(const std::uint8_t* row, std::size_t count, std::size_t paletteSize);
// Refuses an Indexed picture with an index past its palette.
void checkIndices(const PngPicture& picture);
// Refuses a size of more than `maxPixels` pixels, before anything is allocated for it.
void checkPixelLimit(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels);
// Refuses `bytes` of decoded pixels when they are more than `maxBytes`.
void checkByteLimit(std::uint64_t bytes, std::uint64_t maxBytes);
// Drops the trailing opaque (255) entries of a palette's alpha values, which
// say nothing that their absence does not.
void trimOpaqueAlpha(std::vector<std::uint8_t>& alpha);

}  // namespace platform
