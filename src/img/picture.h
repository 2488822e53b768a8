// An image's pixels as the PNG interface moves them, and back: indexed
// pictures with the whole palette, index 0 transparent; RGB pictures widened
// from and narrowed to RGB565.
#pragma once

#include <string>

#include "platform/png.h"
#include "img/error.h"
#include "sti/sti.h"

namespace img {

// The PNG picture of an 8-bit sub-image: colour type 3, the 256 palette
// entries in file order, a transparency entry that makes index 0 transparent.
platform::PngPicture indexedPicture(const sti::Frame& frame, const sti::Palette& palette);
// The same, taking the frame's indices rather than copying them.
platform::PngPicture indexedPicture(sti::Frame&& frame, const sti::Palette& palette);
// The PNG picture of a 16-bit image: each channel widened by repeating its
// high bits.
platform::PngPicture rgbPicture(const sti::Frame16& frame);

// The message for a problem with a file: `what` and the file's name in
// quotes, then `detail` after a colon when there is one.
Error fileError(const std::string& what, const std::string& path, const std::string& detail = {});

}  // namespace img
