// An image's palette in a file of its own: the GIMP palette (.gpl) that
// export writes beside the pictures, which image editors load to draw new
// frames in the image's colours, and what --palette reads back (such a
// palette or an 8-bit STI image).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "img/error.h"
#include "sti/sti.h"

namespace img {

// The palette file export writes beside the pictures of the image
// `fileName`: NAME.gpl for NAME.sti.
std::string paletteFileName(std::string_view fileName);

// The palette as a GIMP palette: the "GIMP Palette" line, its name, 16
// columns, then one "R G B<TAB>Index N" line per entry, all 256 in order.
std::string gimpPalette(const sti::Palette& palette, std::string_view name);

// The palette a file holds: an 8-bit STI image's, or a GIMP palette's
// colours in order (1 to 256 of them; entries past the last are black).
// Throws Error saying what is wrong, without the file's name, for anything
// else.
sti::Palette readPaletteFile(const std::vector<std::uint8_t>& bytes);

}  // namespace img
