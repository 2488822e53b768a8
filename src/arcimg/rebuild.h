// An image rebuilt from its sidecar and the pictures it names, by arcimg
// import's rules: what arcimg's import and the workbench page both call, so
// that they refuse, warn and give bytes alike. Nothing here reads a file: the
// caller hands over each picture as it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/png.h"
#include "arcimg/error.h"
#include "arcimg/sidecar.h"
#include "sti/sti.h"

namespace img {

// The pixels of a picture as RGB565, each colour narrowed to its high bits.
sti::Frame16 narrowedFrame(const platform::PngPicture& picture);

// The refusal of an RGB picture where the image's palette is wanted and
// --remap was not given.
Error notIndexedError(const std::string& path);

// The picture export would name for one sub-image more than the sidecar
// names (NAME-008.png beside the 8 of NAME-000.png to NAME-007.png), and the
// refusal when it lies beside the sidecar in `folder`: a sidecar names every
// sub-image, so such a picture would be left out without a word.
std::string extraPictureName(const Sidecar& sidecar);
Error extraPictureError(const Sidecar& sidecar, const std::string& folder);

// Gives the decoded picture at `path` (the sidecar's folder and the name
// it gives sub-image `index`), asked for once per sub-image with pixels, in
// order; throws what reading or decoding it throws.
using PictureSupplier = std::function<platform::PngPicture(std::size_t index, const std::string& path)>;
// Takes each warning, without program name and line end.
using Warner = std::function<void(const std::string& message)>;

// The image of the sidecar read from `sidecarPath` (whose folder part is
// `folder`): a 16-bit image from its one picture, narrowed; an 8-bit one
// from its pictures mapped onto the image's palette by colour
// (frameOnPalette), RGB pictures refused unless `remap`, and a warning for
// each picture that lost opaque index-0 pixels. Sub-images without a
// picture keep the blueprint's size and no pixels. Throws Error, and
// sti::FormatError from assembling.
sti::Image imageFromSidecar(const Sidecar& sidecar, const std::string& sidecarPath, const std::string& folder,
                            bool remap, const PictureSupplier& picture, const Warner& warn);

// The image's bytes, read back with the checks that info, export and the
// game's reader make: whatever a sidecar says (sub-images sharing or
// overlapping data, say), a file that would be refused as damaged is never
// given. Throws sti::FormatError.
std::vector<std::uint8_t> checkedBytes(const sti::Image& image);

}  // namespace img
