#pragma once

// The fields of the STI header and of the sub-image header, each described
// once: its name, where it lies in its record and (from its member's type)
// how wide it is. The reader and the writer of the format, arcimg's sidecar
// and its info all go through these descriptions, so that a field is named,
// placed and ordered in one place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "sti/sti.h"

namespace sti {

// One field of a record: its name (as the sidecar writes it) and its first
// byte, counted from the start of the record (of the file for the header).
// A member of an integer type is stored little-endian in as many bytes as
// the type has; a std::array of bytes is stored as it is.
struct Field {
  const char* name;
  std::size_t offset;
};

// Calls visit(field, member) for each field of the 64-byte header after the
// "STCI" signature, in file order; `header` is a Header or a const Header.
// Bytes 24-43 are the fields of `rgb` when the flags, visited before them,
// say Rgb, else those of `indexed`: a visit that fills the header in this
// order reads them as the file lays them out.
template <typename HeaderType, typename Visit>
void forEachHeaderField(HeaderType& header, Visit&& visit) {
  visit(Field{"originalSize", 4}, header.originalSize);
  visit(Field{"storedSize", 8}, header.storedSize);
  visit(Field{"transparentValue", 12}, header.transparentValue);
  visit(Field{"flags", 16}, header.flags);
  visit(Field{"height", 20}, header.height);
  visit(Field{"width", 22}, header.width);
  if (header.isRgb()) {
    visit(Field{"redMask", 24}, header.rgb.redMask);
    visit(Field{"greenMask", 28}, header.rgb.greenMask);
    visit(Field{"blueMask", 32}, header.rgb.blueMask);
    visit(Field{"alphaMask", 36}, header.rgb.alphaMask);
    visit(Field{"redDepth", 40}, header.rgb.redDepth);
    visit(Field{"greenDepth", 41}, header.rgb.greenDepth);
    visit(Field{"blueDepth", 42}, header.rgb.blueDepth);
    visit(Field{"alphaDepth", 43}, header.rgb.alphaDepth);
  } else {
    visit(Field{"colourCount", 24}, header.indexed.colourCount);
    visit(Field{"subImageCount", 28}, header.indexed.subImageCount);
    visit(Field{"redDepth", 30}, header.indexed.redDepth);
    visit(Field{"greenDepth", 31}, header.indexed.greenDepth);
    visit(Field{"blueDepth", 32}, header.indexed.blueDepth);
    visit(Field{"formatUnused", 33}, header.indexed.unused);
  }
  visit(Field{"depth", 44}, header.depth);
  visit(Field{"padding", 45}, header.padding);
  visit(Field{"appDataSize", 48}, header.appDataSize);
  visit(Field{"unused", 52}, header.unused);
}

// The same for the 16-byte sub-image header, in the order the sidecar and
// info show the fields: the size, the offsets, then where the data lies
// (the file holds them as data offset, data length, x, y, height, width).
template <typename SubImageHeaderType, typename Visit>
void forEachSubImageField(SubImageHeaderType& sub, Visit&& visit) {
  visit(Field{"width", 14}, sub.width);
  visit(Field{"height", 12}, sub.height);
  visit(Field{"x", 8}, sub.x);
  visit(Field{"y", 10}, sub.y);
  visit(Field{"dataOffset", 0}, sub.dataOffset);
  visit(Field{"dataLength", 4}, sub.dataLength);
}

// A field's value from its bytes at `at`.
template <typename Integer>
void loadField(const std::uint8_t* at, Integer& value) {
  static_assert(std::is_integral<Integer>::value, "a field is an integer or an array of bytes");
  using Unsigned = std::make_unsigned_t<Integer>;
  Unsigned bits = 0;
  for (std::size_t i = 0; i < sizeof(Integer); ++i) bits = static_cast<Unsigned>(bits | Unsigned{at[i]} << (8 * i));
  value = static_cast<Integer>(bits);
}
template <std::size_t N>
void loadField(const std::uint8_t* at, std::array<std::uint8_t, N>& bytes) {
  std::memcpy(bytes.data(), at, N);
}

// A field's value as its bytes at `at`.
template <typename Integer>
void storeField(std::uint8_t* at, Integer value) {
  static_assert(std::is_integral<Integer>::value, "a field is an integer or an array of bytes");
  const auto bits = static_cast<std::make_unsigned_t<Integer>>(value);
  for (std::size_t i = 0; i < sizeof(Integer); ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}
template <std::size_t N>
void storeField(std::uint8_t* at, const std::array<std::uint8_t, N>& bytes) {
  std::memcpy(at, bytes.data(), N);
}

}  // namespace sti
