// Builds STI images for tests, fuzz seeds, the examples and the benchmarks:
// 8-bit files with sub-images, offsets, opaque index-0 pixels and app data,
// laid out the way the game's encoder does or the way other encoders do
// (runs split early, transparent runs in two, empty transparent runs, data in
// reverse order, bytes between sub-images), and 16-bit files. Test support
// only, written independently of src/sti so that the two can be checked
// against each other.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace stitest {

struct SubImage {
  std::uint16_t width = 0, height = 0;
  std::int16_t x = 0, y = 0;
  std::vector<std::uint8_t> indices;  // row by row, width * height
  // One entry a pixel, or empty: 1 writes an index 0 as a literal (opaque)
  // pixel instead of a transparent one.
  std::vector<std::uint8_t> opaque;
  std::array<std::uint8_t, 16> appData{};  // written when the writer has app data
};

// How ETRLE runs are laid out. The defaults are the game's encoder.
struct RunStyle {
  std::size_t maxLiteral = 127;      // literal runs are split at this length
  std::size_t maxTransparent = 127;  // transparent runs likewise
  bool halveTransparent = false;     // every transparent run of two or more is written as two runs
  bool leadingEmptyRun = false;      // each row starts with an empty transparent run (0x80)
};

// The test's own ETRLE writer.
std::string etrle(const SubImage& image, const RunStyle& style = {});

class StiWriter {
 public:
  StiWriter();
  StiWriter& palette(const std::array<std::uint8_t, 768>& colours);
  StiWriter& add(SubImage image);
  StiWriter& withAppData(bool on = true);  // 16 bytes per sub-image after the pixel data
  StiWriter& runStyle(RunStyle style);
  StiWriter& reverseDataOrder(bool on = true);  // sub-images' data stored last one first
  StiWriter& between(std::string bytes);        // bytes after each sub-image's data
  StiWriter& trailing(std::string bytes);       // bytes after the last part of the file
  StiWriter& flags(std::uint32_t value);        // default 0x28: indexed, ETRLE
  StiWriter& originalSize(std::uint32_t value);  // default: the sum of width * height
  StiWriter& headerSize(std::uint16_t width, std::uint16_t height);  // default: the largest sub-image's

  std::string build() const;
  void writeTo(const std::string& path) const;  // throws std::runtime_error

 private:
  std::array<std::uint8_t, 768> palette_{};
  std::vector<SubImage> images_;
  bool appData_ = false;
  RunStyle style_;
  bool reverse_ = false;
  std::string between_;
  std::string trailing_;
  std::uint32_t flags_ = 0x28;
  bool originalSizeSet_ = false;
  std::uint32_t originalSize_ = 0;
  bool headerSizeSet_ = false;
  std::uint16_t headerWidth_ = 0, headerHeight_ = 0;
};

// A 16-bit file: header (flags 0x04, RGB565 masks) and the pixels.
std::string sti16(std::uint16_t width, std::uint16_t height, const std::vector<std::uint16_t>& rgb565);

// The default palette: a spread of colours, entry i distinct from every other.
std::array<std::uint8_t, 768> samplePalette();
// App data for a sub-image that starts an animation of `frames` frames.
std::array<std::uint8_t, 16> animationStart(std::uint8_t frames);

// Ready-made images: an 8-bit file with several sub-images (negative offsets,
// opaque index-0 pixels, a 127/128 pixel row, an animation in its app data, a
// zero-width sub-image) and a small 16-bit one.
std::vector<SubImage> sampleSubImages();
std::string sampleSti8();
std::string sampleSti16();

// A little-endian patch for tests that damage bytes by hand (slftest::putLe32
// writes four bytes).
void putLe16(std::string& bytes, std::size_t at, std::uint16_t value);

}  // namespace stitest
