#pragma once

// The one ETRLE reader, shared by decoding, measuring and the run-layout
// capture of split. Internal to src/sti.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sti/sti.h"

namespace sti {

constexpr std::uint8_t kRowEnd = 0x00;
constexpr std::uint8_t kTransparentRun = 0x80;
constexpr std::uint8_t kRunLengthMask = 0x7F;
constexpr std::size_t kMaxRun = 127;

// A frame's ETRLE needs at least one byte a row and stands for at most 127
// pixels a byte; anything else cannot decode, and is refused before a pixel
// buffer is allocated for it.
inline void checkEtrleBounds(std::size_t size, std::uint16_t width, std::uint16_t height) {
  if (height > size)
    throw FormatError(std::to_string(size) + " bytes of data cannot hold " + std::to_string(height) + " rows");
  if (std::uint64_t{width} * height > std::uint64_t{kMaxRun} * size)
    throw FormatError(std::to_string(size) + " bytes of data cannot hold " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels");
}

// Reads row `row` of exactly `width` pixels from `position` and calls
// run(firstPixel, literalBytes, length) for each of its runs in stored order
// (firstPixel counted from the frame's start, literalBytes null for a
// transparent run). Returns the position after the row's end. Throws
// FormatError.
template <typename RunVisitor>
std::size_t readEtrleRow(const std::uint8_t* data, std::size_t size, std::size_t position, std::uint16_t width,
                         std::size_t row, RunVisitor&& run) {
  std::size_t column = 0;
  for (;;) {
    if (position >= size) throw FormatError("the data ends inside row " + std::to_string(row));
    const std::uint8_t control = data[position++];
    if (control == kRowEnd) break;
    const std::size_t length = control & kRunLengthMask;
    if (column + length > width) throw FormatError("run past the end of row " + std::to_string(row));
    const std::uint8_t* literal = nullptr;
    if (!(control & kTransparentRun)) {
      if (length > size - position) throw FormatError("the data ends inside row " + std::to_string(row));
      literal = data + position;
      position += length;
    }
    run(row * width + column, literal, length);
    column += length;
  }
  if (column != width)
    throw FormatError("row " + std::to_string(row) + " holds " + std::to_string(column) + " pixels, not " +
                      std::to_string(width));
  return position;
}

// Reads `height` rows of exactly `width` pixels and calls
// run(firstPixel, literalBytes, length) for every run in stored order
// (literalBytes null for a transparent run), and rowEnd(row) after each row.
// Returns the bytes the rows take. Throws FormatError.
template <typename RunVisitor, typename RowVisitor>
std::size_t walkEtrle(const std::uint8_t* data, std::size_t size, std::uint16_t width, std::uint16_t height,
                      RunVisitor&& run, RowVisitor&& rowEnd) {
  std::size_t position = 0;
  for (std::size_t row = 0; row < height; ++row) {
    position = readEtrleRow(data, size, position, width, row, run);
    rowEnd(row);
  }
  return position;
}

template <typename RunVisitor>
std::size_t walkEtrle(const std::uint8_t* data, std::size_t size, std::uint16_t width, std::uint16_t height,
                      RunVisitor&& run) {
  return walkEtrle(data, size, width, height, run, [](std::size_t) {});
}

inline bool isTransparent(const Frame& frame, const std::vector<std::uint8_t>& opaque, std::size_t pixel) {
  return frame.indices[pixel] == 0 && (opaque.empty() || opaque[pixel] == 0);
}

// The first position in [from, limit) whose index is not 0, or limit.
inline std::size_t nextNonZero(const std::uint8_t* indices, std::size_t from, std::size_t limit) {
  while (from + sizeof(std::uint64_t) <= limit) {
    std::uint64_t word;
    std::memcpy(&word, indices + from, sizeof word);
    if (word != 0) break;
    from += sizeof word;
  }
  while (from < limit && indices[from] == 0) ++from;
  return from;
}

// The runs the game's encoder writes for one row: maximal stretches of
// transparent or of literal pixels, split at 127. Calls
// run(firstPixel, length, transparent) for each.
template <typename RunVisitor>
void forEachCanonicalRun(const Frame& frame, const std::vector<std::uint8_t>& opaque, std::size_t row,
                         RunVisitor&& run) {
  const std::size_t rowStart = row * frame.width, rowEnd = rowStart + frame.width;
  // Plain pointers, and the test for opaque marks made once a row rather
  // than once a pixel: this loop runs for every pixel of every import.
  const std::uint8_t* indices = frame.indices.data();
  const std::uint8_t* marks = opaque.empty() ? nullptr : opaque.data();
  auto transparentAt = [indices, marks](std::size_t at) { return indices[at] == 0 && (marks == nullptr || marks[at] == 0); };
  std::size_t pixel = rowStart;
  while (pixel < rowEnd) {
    const bool transparent = transparentAt(pixel);
    const std::size_t limit = std::min(rowEnd, pixel + kMaxRun);
    std::size_t end = pixel + 1;
    if (marks == nullptr && !transparent) {
      // Without opaque marks a literal run ends at the next zero index.
      const void* zero = std::memchr(indices + end, 0, limit - end);
      end = zero == nullptr ? limit : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - indices);
    } else if (marks == nullptr) {
      // And a transparent run at the next non-zero one, looked for eight
      // indices at a time: most of a sprite's rows are transparent.
      end = nextNonZero(indices, end, limit);
    } else {
      while (end < limit && transparentAt(end) == transparent) ++end;
    }
    run(pixel, end - pixel, transparent);
    pixel = end;
  }
}

// Appends one run: a transparent control byte, or a literal one and its indices.
void appendRun(std::vector<std::uint8_t>& out, const Frame& frame, std::size_t pixel, std::size_t length,
               bool transparent);

// Refuses a frame whose indices (or non-empty opaque marks) do not match its size.
void checkFrame(const Frame& frame, const std::vector<std::uint8_t>& opaque);

// A 16-bit frame's pixels as stored (two bytes each, little-endian).
std::vector<std::uint8_t> rgb565Bytes(const Frame16& frame);

}  // namespace sti
