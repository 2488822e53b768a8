// ETRLE: the run-length coding of 8-bit sub-images, row by row.

#include "sti/etrle_walk.h"
#include "sti/sti.h"

#include <algorithm>

namespace sti {

// Every pixel starts as index 0 with opaque mark 0, so a transparent run leaves its pixels as they
// are. A literal run copies its indices and marks them opaque. The returned length counts only the
// bytes the rows use, not any bytes after the last row.
Decoded decodeEtrle(const std::uint8_t* data, std::size_t size, std::uint16_t width, std::uint16_t height) {
  // Checked first, so that nothing is allocated for a size the data cannot fill.
  checkEtrleBounds(size, width, height);
  Decoded decoded;
  decoded.frame.width = width;
  decoded.frame.height = height;
  // The count cannot overflow even a 32-bit size_t: 65535 x 65535 is 4294836225.
  const std::size_t count = std::size_t{width} * height;
  decoded.frame.indices.assign(count, 0);
  decoded.opaque.assign(count, 0);
  std::uint8_t* indices = decoded.frame.indices.data();
  std::uint8_t* opaque = decoded.opaque.data();
  decoded.length = walkEtrle(data, size, width, height, [&](std::size_t pixel, const std::uint8_t* literal, std::size_t length) {
    if (literal == nullptr) return;
    std::copy(literal, literal + length, indices + pixel);
    // The mark keeps a literal index 0 apart from a transparent pixel, so encodeEtrle writes it
    // back as a literal.
    std::fill(opaque + pixel, opaque + pixel + length, std::uint8_t{1});
  });
  return decoded;
}

std::size_t etrleLength(const std::uint8_t* data, std::size_t size, std::uint16_t width, std::uint16_t height) {
  // The same walk and checks with a visitor that does nothing: it measures the data without
  // allocating pixels.
  return walkEtrle(data, size, width, height, [](std::size_t, const std::uint8_t*, std::size_t) {});
}

void appendRun(std::vector<std::uint8_t>& out, const Frame& frame, std::size_t pixel, std::size_t length,
               bool transparent) {
  if (transparent) {
    // The length is at most 127 here, because forEachCanonicalRun splits runs at kMaxRun, so it
    // never reaches the flag bit: a run of 5 gives 0x85.
    out.push_back(static_cast<std::uint8_t>(kTransparentRun | length));
  } else {
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), frame.indices.begin() + static_cast<std::ptrdiff_t>(pixel),
               frame.indices.begin() + static_cast<std::ptrdiff_t>(pixel + length));
  }
}

void checkFrame(const Frame& frame, const std::vector<std::uint8_t>& opaque) {
  const std::size_t count = std::size_t{frame.width} * frame.height;
  if (frame.indices.size() != count)
    throw FormatError("the frame holds " + std::to_string(frame.indices.size()) + " pixels, not " +
                      std::to_string(frame.width) + " x " + std::to_string(frame.height));
  // Empty marks are accepted, and then every zero index counts as transparent.
  if (!opaque.empty() && opaque.size() != count)
    throw FormatError("the opaque marks cover " + std::to_string(opaque.size()) + " pixels, not " +
                      std::to_string(count));
}

std::vector<std::uint8_t> encodeEtrle(const Frame& frame, const std::vector<std::uint8_t>& opaque) {
  checkFrame(frame, opaque);
  std::vector<std::uint8_t> out;
  // This is only an estimate, each index once plus about two control bytes a row; the vector grows
  // if the runs need more.
  out.reserve(frame.indices.size() + frame.height * 2u);
  for (std::size_t row = 0; row < frame.height; ++row) {
    forEachCanonicalRun(frame, opaque, row, [&](std::size_t pixel, std::size_t length, bool transparent) {
      appendRun(out, frame, pixel, length, transparent);
    });
    // Each row ends with its own end byte, so a frame of height h always holds exactly h of them.
    out.push_back(kRowEnd);
  }
  return out;
}

}  // namespace sti
