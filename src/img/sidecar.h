// NAME.sti.json, the sidecar of an exported image: everything its PNG files
// cannot carry, as JSON (the manual page documents every member), so that an
// import gives back the original file byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "img/error.h"
#include "sti/sti.h"

namespace img {

struct Sidecar {
  std::string image;  // the image's own file name, as exported
  // The PNG file of each sub-image, relative to the sidecar's folder; empty
  // for a sub-image of zero width or height, which has none.
  std::vector<std::string> files;
  sti::Blueprint blueprint;
};

// The sidecar as JSON text, members in a fixed order, one sub-image a line
// block, ending in a line feed.
std::string writeSidecar(const Sidecar& sidecar);

// Reads a sidecar back; the inverse of writeSidecar. Checks that every
// member is there with the type and range of its field, that the counts
// agree and that each file is a plain name (no folder, no ".."). Throws
// Error saying what is wrong and where in the sidecar, without its file name.
// The JSON values take at most about twice the text's size and 32 MiB more
// while they are read; a sidecar that would take more is refused.
Sidecar readSidecar(const std::string& text);
Sidecar readSidecar(const char* text, std::size_t size);

}  // namespace img
