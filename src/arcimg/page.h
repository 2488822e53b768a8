// index.html: one page that shows every image an export wrote, for looking
// through an archive's pictures in a browser. It works offline from the
// output folder: relative links only, no script, no file from elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sti/sti.h"

namespace img {

struct PageSubImage {
  std::string file;  // the PNG relative to the page, '/' between folders; empty: none (zero width or height)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;  // offsets, signed, as stored
  std::int32_t y = 0;
  // The pixels of index 0 the game draws opaque (black outlines), which
  // the PNG shows transparent: the page draws them.
  std::vector<sti::PixelRange> opaqueZeros;
};

struct PageAnimation {
  std::size_t first = 0;   // the sub-image that starts it
  std::size_t frames = 0;  // its number of frames, as its app data says
};

struct PageImage {
  std::string name;     // as the user knows it: the path typed, or the stored name
  std::string sidecar;  // NAME.sti.json relative to the page
  std::uint64_t size = 0;  // bytes of the STI file
  int depth = 8;
  std::string colourZero = "#000000";  // palette entry 0, in which the game draws opaque index-0 pixels
  std::vector<PageSubImage> subImages;
  std::vector<PageAnimation> animations;
};

// The page in three parts, so that it can be written image by image: the
// head, one section per image, and the tail, which counts the images. Each
// sub-image is drawn at its offsets inside a box that holds the image's
// origin and all of its sub-images, enlarged by a whole factor (without
// smoothing) where the box is small. Opaque index-0 pixels, transparent in
// the PNG files, are drawn over them in palette colour 0, as the game draws
// them.
std::string pageHead();
std::string renderImage(const PageImage& image);
std::string pageTail(std::size_t imageCount);
// The three together, for the images given.
std::string renderPage(const std::vector<PageImage>& images);

// `text` with &, <, >, " and ' written as character references.
std::string escapeHtml(const std::string& text);
// A relative path as a URL: every byte but letters, digits, '/', '-', '.',
// '_' and '~' percent-encoded.
std::string encodeUrlPath(const std::string& path);

}  // namespace img
