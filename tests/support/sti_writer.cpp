/*
 * Produces STI files as byte strings for the tests. etrle turns one sub-image into rows of runs.
 * StiWriter gathers sub-images and options through chained setters, and build() encodes each
 * sub-image with the chosen run style and joins their data. It then writes the header, the
 * palette, one 16-byte record per sub-image, the joined pixel data, optional app data and the
 * trailing bytes, with record offsets counted from the start of the joined pixel data. sti16
 * writes a 16-bit file with the same 64-byte header, and the sample functions give ready-made
 * inputs built from these pieces.
 */
#include "support/sti_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace stitest {
namespace {

// Low byte first: 0x1234 gives the bytes 0x34, 0x12.
std::string le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// Emits the four bytes from the lowest up, shifting by 0, 8, 16 and 24.
std::string le32(std::uint32_t value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
  return out;
}

// Index 0 is transparent unless an opaque mask is present and marks this pixel; with an empty mask
// every index 0 is transparent, and every other index is drawn.
bool transparentAt(const SubImage& image, std::size_t pixel) {
  return image.indices[pixel] == 0 && (image.opaque.empty() || image.opaque[pixel] == 0);
}

// Writes one transparent span as bytes of 0x80 | count. With halving, a span of 5 becomes parts 2
// and 3, while a span of 1 stays whole. Each part is then cut at maxTransparent, so with the
// default a span of 128 gives 0xFF then 0x81.
void transparentRuns(std::string& out, std::size_t length, const RunStyle& style) {
  std::vector<std::size_t> parts;
  if (style.halveTransparent && length >= 2) {
    parts = {length / 2, length - length / 2};
  } else {
    parts = {length};
  }
  for (std::size_t part : parts) {
    while (part > 0) {
      const std::size_t run = std::min(part, style.maxTransparent);
      out += static_cast<char>(0x80 | run);
      part -= run;
    }
  }
}

// The 64-byte header with the fields every test file shares.
std::string header(std::uint32_t originalSize, std::uint32_t storedSize, std::uint32_t flags, std::uint16_t height,
                   std::uint16_t width, const std::string& format, std::uint8_t depth, std::uint32_t appDataSize) {
  // 4 + 4 + 4 + 4 + 4 + 2 + 2 bytes come before the format block. Both callers pass a 20-byte
  // block, so with the depth, padding, app data size and 12 zero bytes the header comes to 64.
  std::string out = "STCI" + le32(originalSize) + le32(storedSize) + le32(0) + le32(flags) + le16(height) +
                    le16(width) + format;
  out += static_cast<char>(depth);
  out += std::string(3, '\0');
  out += le32(appDataSize);
  out += std::string(12, '\0');
  return out;
}

}  // namespace

// Each row is scanned for maximal spans of equal transparency and ends with a 0 byte. Row 0 of the
// sample figure, 0 0 7 7 0 0, gives 0x82, 0x02 7 7, 0x82, 0x00. A row of width zero gives only the
// 0 byte, after 0x80 when rows get a leading empty run.
std::string etrle(const SubImage& image, const RunStyle& style) {
  std::string out;
  for (std::size_t row = 0; row < image.height; ++row) {
    if (style.leadingEmptyRun) out += static_cast<char>(0x80);
    const std::size_t end = (row + 1) * image.width;
    std::size_t pixel = row * image.width;
    while (pixel < end) {
      const bool transparent = transparentAt(image, pixel);
      // The span always holds at least the pixel itself, so each pass moves pixel forward.
      std::size_t stop = pixel;
      while (stop < end && transparentAt(image, stop) == transparent) ++stop;
      if (transparent) {
        transparentRuns(out, stop - pixel, style);
      } else {
        // Each literal run is its length byte followed by that many indices; with the default
        // limit a span of 128 is split into 127 and 1.
        for (std::size_t start = pixel; start < stop; start += style.maxLiteral) {
          const std::size_t run = std::min(style.maxLiteral, stop - start);
          out += static_cast<char>(run);
          for (std::size_t i = start; i < start + run; ++i) out += static_cast<char>(image.indices[i]);
        }
      }
      pixel = stop;
    }
    out += '\0';
  }
  return out;
}

// A new writer holds samplePalette() until palette() replaces it.
StiWriter::StiWriter() : palette_(samplePalette()) {}
StiWriter& StiWriter::palette(const std::array<std::uint8_t, 768>& colours) {
  palette_ = colours;
  return *this;
}
StiWriter& StiWriter::add(SubImage image) {
  images_.push_back(std::move(image));
  return *this;
}
StiWriter& StiWriter::withAppData(bool on) {
  appData_ = on;
  return *this;
}
StiWriter& StiWriter::runStyle(RunStyle style) {
  style_ = style;
  return *this;
}
StiWriter& StiWriter::reverseDataOrder(bool on) {
  reverse_ = on;
  return *this;
}
StiWriter& StiWriter::between(std::string bytes) {
  between_ = std::move(bytes);
  return *this;
}
StiWriter& StiWriter::trailing(std::string bytes) {
  trailing_ = std::move(bytes);
  return *this;
}
StiWriter& StiWriter::flags(std::uint32_t value) {
  flags_ = value;
  return *this;
}
StiWriter& StiWriter::originalSize(std::uint32_t value) {
  // The flag, not the value, decides whether build() uses this size, so an explicit 0 still
  // overrides the computed sum; headerSize works the same way.
  originalSizeSet_ = true;
  originalSize_ = value;
  return *this;
}
StiWriter& StiWriter::headerSize(std::uint16_t width, std::uint16_t height) {
  headerSizeSet_ = true;
  headerWidth_ = width;
  headerHeight_ = height;
  return *this;
}

std::string StiWriter::build() const {
  std::vector<std::string> data;
  // All sub-images are encoded first, since the offsets and the stored size need their lengths.
  for (const SubImage& image : images_) data.push_back(etrle(image, style_));
  std::vector<std::uint32_t> offsets(images_.size());
  std::string pixels;
  for (std::size_t step = 0; step < images_.size(); ++step) {
    // offsets is indexed by sub-image, so with reversal the records stay in add order while the
    // data is laid out last one first: with three images, image 2 gets offset 0.
    const std::size_t index = reverse_ ? images_.size() - 1 - step : step;
    offsets[index] = static_cast<std::uint32_t>(pixels.size());
    // between_ follows every sub-image's data, the last one included, so it counts in the stored
    // size and in every later offset.
    pixels += data[index] + between_;
  }
  std::uint32_t original = 0;
  std::uint16_t width = 0, height = 0;
  for (const SubImage& image : images_) {
    // Widened to 32 bits before multiplying. The header gets the largest width and the largest
    // height, which need not come from the same sub-image.
    original += std::uint32_t{image.width} * image.height;
    width = std::max(width, image.width);
    height = std::max(height, image.height);
  }
  if (originalSizeSet_) original = originalSize_;
  if (headerSizeSet_) {
    width = headerWidth_;
    height = headerHeight_;
  }
  // 4 + 2 + 3 + 11 = 20 bytes, the size header() needs for a 64-byte header; the sub-image count
  // is cut to 16 bits.
  const std::string format =
      le32(256) + le16(static_cast<std::uint16_t>(images_.size())) + std::string(3, '\x08') + std::string(11, '\0');
  std::string out = header(original, static_cast<std::uint32_t>(pixels.size()), flags_, height, width, format, 8,
                           appData_ ? static_cast<std::uint32_t>(16 * images_.size()) : 0);
  out.append(reinterpret_cast<const char*>(palette_.data()), palette_.size());
  for (std::size_t index = 0; index < images_.size(); ++index) {
    const SubImage& image = images_[index];
    // Each record is 16 bytes: offset, data length, x, y, height, width. Negative positions go out
    // as their 16-bit two's complement, so -3 becomes 0xFFFD.
    out += le32(offsets[index]) + le32(static_cast<std::uint32_t>(data[index].size())) +
           le16(static_cast<std::uint16_t>(image.x)) + le16(static_cast<std::uint16_t>(image.y)) + le16(image.height) +
           le16(image.width);
  }
  out += pixels;
  if (appData_) {
    // App data follows the pixels in add order, whatever the data order.
    for (const SubImage& image : images_) out.append(reinterpret_cast<const char*>(image.appData.data()), 16);
  }
  return out + trailing_;
}

void StiWriter::writeTo(const std::string& path) const {
  std::ofstream file(path, std::ios::binary);
  const std::string bytes = build();
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked only after writing: a file that failed to open leaves the stream failed, so the same
  // check reports it.
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string sti16(std::uint16_t width, std::uint16_t height, const std::vector<std::uint16_t>& rgb565) {
  // Both sizes in the header are width * height * 2 bytes, computed before narrowing to 32 bits.
  const auto stored = static_cast<std::uint32_t>(std::size_t{width} * height * 2);
  // Three 32-bit colour masks, a zero, the bit counts 5, 6, 5 and a zero byte: 20 bytes, the same
  // length as the indexed format block.
  const std::string format = le32(0xF800) + le32(0x07E0) + le32(0x001F) + le32(0) + "\x05\x06\x05" + std::string(1, '\0');
  std::string out = header(stored, stored, 0x04, height, width, format, 16, 0);
  // Pixels go out in the order given, two bytes each, straight after the header with no palette.
  for (std::uint16_t pixel : rgb565) out += le16(pixel);
  return out;
}

std::array<std::uint8_t, 768> samplePalette() {
  std::array<std::uint8_t, 768> colours{};
  for (std::size_t i = 0; i < 256; ++i) {
    colours[3 * i] = static_cast<std::uint8_t>(i);
    // Entry i is (i, (7i + 40) mod 256, 255 - i), and the first byte alone keeps the entries
    // distinct; entry 30 is (30, 250, 225).
    colours[3 * i + 1] = static_cast<std::uint8_t>((i * 7 + 40) & 0xFF);
    colours[3 * i + 2] = static_cast<std::uint8_t>(255 - i);
  }
  return colours;
}

std::array<std::uint8_t, 16> animationStart(std::uint8_t frames) {
  std::array<std::uint8_t, 16> bytes{};
  // Only byte 8 holds the frame count; the other 15 bytes are zero.
  bytes[8] = frames;
  return bytes;
}

std::vector<SubImage> sampleSubImages() {
  std::vector<SubImage> images;
  // A little figure with a transparent border and an opaque index-0 outline
  // pixel, drawn left of and above its anchor.
  SubImage figure;
  figure.width = 6;
  figure.height = 5;
  figure.x = -3;
  figure.y = -5;
  figure.indices = {0, 0, 7, 7, 0, 0,  //
                    0, 7, 9, 9, 7, 0,  //
                    0, 7, 0, 9, 7, 0,  //
                    0, 0, 7, 7, 0, 0,  //
                    0, 0, 0, 0, 0, 0};
  figure.opaque.assign(figure.indices.size(), 0);
  figure.opaque[14] = 1;  // the eye: palette colour 0, drawn
  figure.appData = animationStart(3);
  images.push_back(figure);
  // Two more frames of the animation, shifted.
  for (std::int16_t step = 1; step <= 2; ++step) {
    // Each copy keeps the figure's size and mask, moves one pixel right per step, and recolours
    // pixel 8 to 10 or 11. Its app data is cleared, so only the first frame starts the animation.
    SubImage frame = figure;
    frame.x = static_cast<std::int16_t>(-3 + step);
    frame.indices[8] = static_cast<std::uint8_t>(9 + step);
    frame.appData = {};
    images.push_back(frame);
  }
  // A wide one: a literal row of 128 pixels (split at 127), a transparent row
  // of 127, one of 128, and a row of literal zeros.
  SubImage wide;
  wide.width = 128;
  wide.height = 4;
  wide.x = 10;
  wide.y = 20;
  wide.indices.assign(std::size_t{128} * 4, 0);
  wide.opaque.assign(wide.indices.size(), 0);
  // 1 + i % 200 stays within 1..128 here, so row 0 has no index 0 and is a single literal span.
  for (std::size_t i = 0; i < 128; ++i) wide.indices[i] = static_cast<std::uint8_t>(1 + i % 200);
  wide.indices[128 + 127] = 5;  // row 1: 127 transparent, then one literal
  // Only row 3 is marked opaque; row 2, all index 0 and unmarked, stays transparent.
  for (std::size_t i = 3 * 128; i < 4 * 128; ++i) wide.opaque[i] = 1;
  images.push_back(wide);
  // A sub-image of width zero (two rows that end at once).
  SubImage empty;
  // indices stays empty, which etrle never reads at width zero.
  empty.height = 2;
  images.push_back(empty);
  return images;
}

std::string sampleSti8() {
  StiWriter writer;
  // App data on and the default run style.
  writer.withAppData();
  for (SubImage& image : sampleSubImages()) writer.add(std::move(image));
  return writer.build();
}

std::string sampleSti16() {
  std::vector<std::uint16_t> pixels;
  // The products wrap in 16 bits, so pixel 1 is 0x1253; the 12 pixels fill the 4 by 3 image passed
  // to sti16.
  for (std::uint16_t i = 0; i < 12; ++i) pixels.push_back(static_cast<std::uint16_t>(i * 0x1234 + 0x001F));
  return sti16(4, 3, pixels);
}

// Overwrites two bytes in place, low byte first; at + 1 must lie inside bytes, since indexing is
// unchecked.
void putLe16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

}  // namespace stitest
