// A picture's pixels as indices of an image's palette, found by colour: how
// a PNG file that an editor saved with a palette of its own (reduced to the
// colours used, reordered) or in RGB colour comes back to the image. The one
// place that decides it, for arcimg's import and for any other front end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <string>
#include <vector>

#include "platform/png.h"
#include "img/error.h"
#include "sti/sti.h"

namespace img {

// The first pixel, in row order, whose colour the palette lacks.
struct MissingColour {
  std::uint32_t x = 0, y = 0;
  std::array<std::uint8_t, 3> rgb{};
};

struct Remapped {
  sti::Frame frame;                      // complete when `missing` is empty
  std::optional<MissingColour> missing;  // set: the picture cannot be taken
};

// Maps `picture` onto `palette`. A pixel drawn transparent (alpha 0 in the
// picture) becomes index 0. Any other pixel of an indexed picture keeps its
// own index where the palette holds the pixel's colour at that index (game
// palettes repeat colours, and the index is what the game draws with); any
// other pixel, and every pixel of an RGB picture, takes the first palette
// entry of its colour from entry 1 on, and entry 0 last (it draws
// transparent). An indexed picture whose colours all stand at their own
// indices gives its indices as they are. Alpha between 0 and 255 counts as
// opaque. The picture is taken by value so that indices given as they are
// are moved, not copied; its size is at most 65535 x 65535.
Remapped remapOntoPalette(platform::PngPicture picture, const sti::Palette& palette);

// The palette of a new image made from indexed pictures that share no
// palette, such as an editor's saves reduced to the colours each uses: the
// first picture's entries in order, then each colour the others' pixels
// show opaque that is not among them yet, in picture and entry order, while
// there is room. Entry 0 draws transparent in the game: when the first
// picture holds fewer than 256 entries and its entry 0 is opaque, its
// entries start at entry 1 instead, after black. Pictures that share the
// first one's palette give it as it is.
sti::Palette paletteOfPictures(const std::vector<const platform::PngPicture*>& pictures);

// The same for arcimg's import: the frame, or an Error naming the file
// at `path`, the colour and its pixel, with a hint on where the palette is.
sti::Frame frameOnPalette(platform::PngPicture picture, const sti::Palette& palette, const std::string& path);

}  // namespace img
