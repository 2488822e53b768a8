#pragma once

// PNG coding behind one small interface: libpng in the POSIX build, Windows'
// own imaging component (WIC) in the Windows build, chosen by CMake.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform {

struct PngPicture {
  std::uint32_t width = 0, height = 0;
  enum class Colour { Indexed, Rgb, Rgba } colour = Colour::Indexed;
  std::vector<std::uint8_t> samples;                 // 1, 3 or 4 bytes a pixel, rows without padding
  std::vector<std::array<std::uint8_t, 3>> palette;  // Indexed: the PLTE entries in file order
  // Indexed: the tRNS entries (may be shorter than the palette; decodePng
  // leaves out trailing 255s, which mean what a missing entry means).
  std::vector<std::uint8_t> paletteAlpha;
  std::optional<std::pair<std::int32_t, std::int32_t>> offset;  // the oFFs chunk, in pixels
};

// What is wrong with a PNG (or a picture to encode), without a file name.
class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes an 8-bit PNG: Indexed as colour type 3 with the whole palette in
// order and a tRNS chunk when paletteAlpha is not empty, Rgb as colour type
// 2, Rgba as colour type 6; an oFFs chunk when `offset` is set. Throws
// PngError for a picture whose parts disagree (sample count, palette size,
// an index past the palette).
std::vector<std::uint8_t> encodePng(const PngPicture& picture);

// Fills `row` with the picture's next row: width x 1, 3 or 4 bytes as the
// colour type takes. Rows are asked for in order, each once.
using PngRowSource = std::function<void(std::uint8_t* row)>;
// The PNG encodePng writes, its rows taken one at a time from `rows` rather
// than from `picture.samples` (not read): memory follows a row (a strip of
// rows for WIC), not the picture. Throws PngError as encodePng does, for a
// row's index past the palette when that row comes.
std::vector<std::uint8_t> encodePng(const PngPicture& picture, const PngRowSource& rows);

// Any valid PNG: palette images stay Indexed (low bit depths widened to one
// index a byte; an index past the palette is refused); grey and RGB become Rgb, with alpha (or a tRNS colour) Rgba,
// 16-bit samples reduced to 8. Refuses more than `maxPixels` pixels, and
// pixels that take more than `maxBytes` bytes as decoded (1 a pixel for a
// palette image, 4 for colour: a 1-bit grey picture becomes 4 bytes a pixel
// with transparency), before allocating them. Throws PngError.
PngPicture decodePng(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                     std::uint64_t maxBytes = UINT64_MAX);

// The zlib level encodePng writes with: 3 compresses game sprites about as
// fast as level 1 and within 2% of level 6's size, which takes half as long
// again. Indexed pictures are written without row filters (indices do not
// predict each other), RGB ones with the library's adaptive filtering. A
// program measured against this one uses the same settings.
constexpr int kPngCompressionLevel = 3;

}  // namespace platform
