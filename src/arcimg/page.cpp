/*
 * Produces the export page as plain HTML strings. renderImage writes one section per image: a
 * heading that links the sidecar, a summary line, and one figure per sub-image from
 * renderSubImage. All figures of an image share one Box from boxOf, so they are drawn at the same
 * scale and measured from the same origin. Opaque index-0 pixels become an SVG path laid over the
 * picture. pageHead, the sections and pageTail can be written piece by piece; renderPage joins
 * them in one call.
 */
#include "arcimg/page.h"

#include <algorithm>
#include <cstdio>

namespace img {

std::string escapeHtml(const std::string& text) {
  std::string escaped;
  // Escapes only lengthen the text, so its size is a lower bound worth reserving.
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string encodeUrlPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : path) {
    // Unsigned so that bytes above 127 index kHex in range: byte 0xE9 gives "%E9", and a space
    // (0x20) gives "%20", high nibble first.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '/' || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return encoded;
}

namespace {

constexpr const char* kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>arcimg export</title>\n"
    "<style>\n"
    "body { font-family: sans-serif; background: #e8e8e8; margin: 1em; }\n"
    "section { background: #fff; border: 1px solid #bbb; margin: 0 0 1em; padding: 0.5em 1em; }\n"
    "h2 { font-size: 1.1em; margin: 0.2em 0; overflow-wrap: anywhere; }\n"
    "p { margin: 0.2em 0 0.6em; }\n"
    ".frames { display: flex; flex-wrap: wrap; gap: 8px; align-items: flex-start; }\n"
    "figure { margin: 0; border: 1px solid #ccc; }\n"
    "figcaption { font-size: 0.8em; padding: 2px 4px; }\n"
    "/* A checkerboard shows where a picture is transparent. */\n"
    ".box { position: relative; overflow: hidden;\n"
    "  background: repeating-conic-gradient(#ccc 0% 25%, #fff 0% 50%) 0 0 / 16px 16px; }\n"
    ".box img { position: absolute; image-rendering: pixelated; image-rendering: crisp-edges; }\n"
    "/* Opaque pixels of index 0, which the PNG files hold transparent. */\n"
    ".box svg { position: absolute; pointer-events: none; }\n"
    "/* The image's origin, where the offsets count from. */\n"
    ".origin { position: absolute; width: 7px; height: 7px; margin: -4px 0 0 -4px;\n"
    "  border: 1px solid #e00; border-radius: 50%; pointer-events: none; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Exported images</h1>\n";

std::string number(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Inserts commas from the right every three digits. For 1234567, at 7 puts one at 4
  // ("1234,567"), then at 4 puts one at 1 ("1,234,567"), then stops.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string plural(std::size_t count, const char* one, const char* many) {
  return number(count) + " " + (count == 1 ? one : many);
}

// The box every sub-image of an image is drawn in: it holds them all and
// the origin.
struct Box {
  // Starting as the 1×1 square at the origin keeps the origin inside the box and its sides at
  // least 1, which the division in boxOf needs.
  std::int64_t left = 0, top = 0, right = 1, bottom = 1;
  std::uint32_t scale = 1;
};

Box boxOf(const PageImage& image) {
  Box box;
  for (const PageSubImage& sub : image.subImages) {
    box.left = std::min<std::int64_t>(box.left, sub.x);
    box.top = std::min<std::int64_t>(box.top, sub.y);
    // Widened to 64 bits so that an offset plus a width cannot overflow 32 bits.
    box.right = std::max<std::int64_t>(box.right, std::int64_t{sub.x} + sub.width);
    box.bottom = std::max<std::int64_t>(box.bottom, std::int64_t{sub.y} + sub.height);
  }
  // Small pictures are enlarged so that their pixels can be seen: to about
  // 128 pixels on the longer side, by a whole factor of at most 8.
  const std::int64_t longer = std::max(box.right - box.left, box.bottom - box.top);
  // A 20×12 box gives 128 / 20 = 6, so a scale of 6. A 300-pixel box gives 0, raised to 1; a
  // 1-pixel box gives 128, cut to 8.
  box.scale = static_cast<std::uint32_t>(std::clamp<std::int64_t>(128 / longer, 1, 8));
  return box;
}

std::string pixels(std::int64_t value) { return std::to_string(value) + "px"; }

// The path of a sub-image's opaque index-0 pixels: one rectangle per run
// within a row, in pixels of the sub-image.
std::string opaqueZeroPath(const PageSubImage& sub) {
  std::string path;
  // Zero width returns early because the column and row below divide by the width.
  if (sub.width == 0) return path;
  for (const sti::PixelRange& range : sub.opaqueZeros) {
    std::uint64_t pixel = range.first;
    // Ranges count pixels in row order from the top left. Their end is summed in 64 bits so that
    // first + count cannot wrap.
    const std::uint64_t end = std::uint64_t{range.first} + range.count;
    while (pixel < end) {
      const std::uint64_t column = pixel % sub.width, row = pixel / sub.width;
      // Pixels past the last row are dropped rather than drawn below the picture.
      if (row >= sub.height) break;
      // Splits a range at row ends. In a 10-wide sub-image, first 8 and count 5 give 2 pixels in
      // row 0 (columns 8 and 9), then 3 in row 1 from column 0.
      const std::uint64_t length = std::min<std::uint64_t>(end - pixel, sub.width - column);
      // Each run is a closed rectangle one pixel tall: move to its left end, right by its length,
      // down one, back left, close.
      path += "M" + std::to_string(column) + " " + std::to_string(row) + "h" + std::to_string(length) + "v1h-" +
              std::to_string(length) + "z";
      pixel += length;
    }
  }
  return path;
}

void renderSubImage(const PageSubImage& sub, std::size_t index, const Box& box, const std::string& colourZero,
                    std::string& page) {
  const std::int64_t scale = box.scale;
  // The whole box is scaled, and each sub-image sits at its offset minus the box's left and top,
  // so negative offsets stay inside it.
  page += "<figure><div class=\"box\" style=\"width: " + pixels((box.right - box.left) * scale) +
          "; height: " + pixels((box.bottom - box.top) * scale) + "\">";
  // A sub-image without a file gets only the box, the origin mark and a caption saying "(empty)".
  if (!sub.file.empty()) {
    // The path is percent-encoded as a URL first, then escaped for the attribute.
    page += "<img src=\"" + escapeHtml(encodeUrlPath(sub.file)) + "\" alt=\"sub-image " + std::to_string(index) +
            "\" style=\"left: " + pixels((sub.x - box.left) * scale) + "; top: " + pixels((sub.y - box.top) * scale) +
            "; width: " + pixels(std::int64_t{sub.width} * scale) + "; height: " +
            pixels(std::int64_t{sub.height} * scale) + "\">";
    const std::string zeros = opaqueZeroPath(sub);
    if (!zeros.empty()) {
      // A viewBox in sub-image pixels with preserveAspectRatio none stretches the path over
      // exactly the scaled picture.
      page += "<svg viewBox=\"0 0 " + std::to_string(sub.width) + " " + std::to_string(sub.height) +
              "\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\" style=\"left: " +
              pixels((sub.x - box.left) * scale) + "; top: " + pixels((sub.y - box.top) * scale) + "; width: " +
              pixels(std::int64_t{sub.width} * scale) + "; height: " + pixels(std::int64_t{sub.height} * scale) +
              "\"><path fill=\"" + escapeHtml(colourZero) + "\" d=\"" + zeros + "\"/></svg>";
    }
  }
  // The origin mark sits at minus the box's top left, scaled: where offset 0, 0 falls.
  page += "<span class=\"origin\" style=\"left: " + pixels(-box.left * scale) + "; top: " + pixels(-box.top * scale) +
          "\"></span></div>";
  page += "<figcaption>" + std::to_string(index) + ": " + std::to_string(sub.width) + "&times;" +
          std::to_string(sub.height) + " at " + std::to_string(sub.x) + ", " + std::to_string(sub.y) +
          (sub.file.empty() ? " (empty)" : "") + "</figcaption></figure>\n";
}

std::string describe(const PageImage& image) {
  std::string text = plural(image.size, "byte", "bytes") + " &middot; " + std::to_string(image.depth) + "-bit &middot; " +
                     plural(image.subImages.size(), "sub-image", "sub-images");
  // With animations, each one lists its frame count and first sub-image, the first after a space
  // and the rest after commas.
  if (image.animations.empty()) return text + " &middot; no animation";
  text += " &middot; " + plural(image.animations.size(), "animation", "animations") + ":";
  for (std::size_t i = 0; i < image.animations.size(); ++i) {
    const PageAnimation& animation = image.animations[i];
    text += (i == 0 ? " " : ", ") + plural(animation.frames, "frame", "frames") + " from sub-image " +
            std::to_string(animation.first);
  }
  return text;
}

}  // namespace

std::string pageHead() { return kHead; }

std::string renderImage(const PageImage& image) {
  std::string section = "<section>\n<h2><a href=\"" + escapeHtml(encodeUrlPath(image.sidecar)) + "\">" +
                        escapeHtml(image.name) + "</a></h2>\n<p>" + describe(image) + "</p>\n<div class=\"frames\">\n";
  // One box for all sub-images of the image, so that their figures share size and scale.
  const Box box = boxOf(image);
  for (std::size_t i = 0; i < image.subImages.size(); ++i) renderSubImage(image.subImages[i], i, box, image.colourZero, section);
  return section + "</div>\n</section>\n";
}

std::string pageTail(std::size_t imageCount) {
  // Counts the images given: 1 gives "1 image", 1200 gives "1,200 images".
  return "<p>" + plural(imageCount, "image", "images") + "</p>\n</body>\n</html>\n";
}

std::string renderPage(const std::vector<PageImage>& images) {
  std::string page = pageHead();
  for (const PageImage& image : images) page += renderImage(image);
  return page + pageTail(images.size());
}

}  // namespace img
