// The STI container: header, palette, sub-image headers, pixel data, app
// data. Every size a file states is checked against the file before anything
// is allocated for it.

#include "sti/sti.h"
#include "sti/etrle_walk.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

namespace sti {
namespace {

constexpr std::array<std::uint8_t, 4> kSignature = {'S', 'T', 'C', 'I'};
// The most pixels one byte of ETRLE can stand for: a transparent run of 127.
constexpr std::uint64_t kMaxPixelsPerByte = 127;

// Little-endian reads from a buffer whose size has been checked.
class ByteReader {
 public:
  explicit ByteReader(const std::uint8_t* data) : data_(data) {}
  std::uint8_t u8() { return data_[position_++]; }
  std::uint16_t u16() {
    const auto value = static_cast<std::uint16_t>(data_[position_] | (data_[position_ + 1] << 8));
    position_ += 2;
    return value;
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::uint32_t u32() {
    const std::uint32_t value = static_cast<std::uint32_t>(data_[position_]) |
                                (static_cast<std::uint32_t>(data_[position_ + 1]) << 8) |
                                (static_cast<std::uint32_t>(data_[position_ + 2]) << 16) |
                                (static_cast<std::uint32_t>(data_[position_ + 3]) << 24);
    position_ += 4;
    return value;
  }
  template <std::size_t N>
  std::array<std::uint8_t, N> bytes() {
    std::array<std::uint8_t, N> result{};
    std::memcpy(result.data(), data_ + position_, N);
    position_ += N;
    return result;
  }
  std::vector<std::uint8_t> vector(std::size_t count) {
    std::vector<std::uint8_t> result(data_ + position_, data_ + position_ + count);
    position_ += count;
    return result;
  }
  std::size_t position() const { return position_; }

 private:
  const std::uint8_t* data_;
  std::size_t position_ = 0;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void u8(std::uint8_t value) { out_.push_back(value); }
  void u16(std::uint16_t value) {
    out_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out_.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  void i16(std::int16_t value) { u16(static_cast<std::uint16_t>(value)); }
  void u32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
  template <typename Bytes>
  void bytes(const Bytes& bytes) {
    out_.insert(out_.end(), std::begin(bytes), std::end(bytes));
  }

 private:
  std::vector<std::uint8_t>& out_;
};

Header readHeader(ByteReader& in) {
  Header header;
  header.originalSize = in.u32();
  header.storedSize = in.u32();
  header.transparentValue = in.u32();
  header.flags = in.u32();
  header.height = in.u16();
  header.width = in.u16();
  if (header.isRgb()) {
    header.rgb.redMask = in.u32();
    header.rgb.greenMask = in.u32();
    header.rgb.blueMask = in.u32();
    header.rgb.alphaMask = in.u32();
    header.rgb.redDepth = in.u8();
    header.rgb.greenDepth = in.u8();
    header.rgb.blueDepth = in.u8();
    header.rgb.alphaDepth = in.u8();
  } else {
    header.indexed.colourCount = in.u32();
    header.indexed.subImageCount = in.u16();
    header.indexed.redDepth = in.u8();
    header.indexed.greenDepth = in.u8();
    header.indexed.blueDepth = in.u8();
    header.indexed.unused = in.bytes<11>();
  }
  header.depth = in.u8();
  header.padding = in.bytes<3>();
  header.appDataSize = in.u32();
  header.unused = in.bytes<12>();
  return header;
}

void writeHeader(ByteWriter& out, const Header& header) {
  out.bytes(kSignature);
  out.u32(header.originalSize);
  out.u32(header.storedSize);
  out.u32(header.transparentValue);
  out.u32(header.flags);
  out.u16(header.height);
  out.u16(header.width);
  if (header.isRgb()) {
    out.u32(header.rgb.redMask);
    out.u32(header.rgb.greenMask);
    out.u32(header.rgb.blueMask);
    out.u32(header.rgb.alphaMask);
    out.u8(header.rgb.redDepth);
    out.u8(header.rgb.greenDepth);
    out.u8(header.rgb.blueDepth);
    out.u8(header.rgb.alphaDepth);
  } else {
    out.u32(header.indexed.colourCount);
    out.u16(header.indexed.subImageCount);
    out.u8(header.indexed.redDepth);
    out.u8(header.indexed.greenDepth);
    out.u8(header.indexed.blueDepth);
    out.bytes(header.indexed.unused);
  }
  out.u8(header.depth);
  out.bytes(header.padding);
  out.u32(header.appDataSize);
  out.bytes(header.unused);
}

std::string number(std::uint64_t value) { return std::to_string(value); }

// The rules the header must meet before its sizes mean anything: what the
// game reads, and the one layout of each kind this library handles.
void checkHeader(const Header& header) {
  if (header.flags & Zlib) throw FormatError("zlib-compressed images are not supported (the game cannot read them)");
  if (header.depth != 8 && header.depth != 16)
    throw FormatError("depth " + number(header.depth) + " is neither 8 nor 16");
  if (header.isRgb()) {
    if (header.depth != 16) throw FormatError("an RGB image must have depth 16, not " + number(header.depth));
    const RgbFormat rgb565;
    if (header.rgb.redMask != rgb565.redMask || header.rgb.greenMask != rgb565.greenMask ||
        header.rgb.blueMask != rgb565.blueMask || header.rgb.alphaMask != rgb565.alphaMask)
      throw FormatError("the 16-bit pixel format is not RGB565");
    const std::uint64_t pixelBytes = std::uint64_t{header.width} * header.height * 2;
    if (header.storedSize != pixelBytes)
      throw FormatError("stored size " + number(header.storedSize) + " is not width x height x 2 (" +
                        number(pixelBytes) + ")");
    return;
  }
  if (!(header.flags & Indexed)) throw FormatError("the flags say neither RGB nor indexed");
  if (header.depth != 8) throw FormatError("an indexed image must have depth 8, not " + number(header.depth));
  if (!(header.flags & Etrle)) throw FormatError("8-bit images without ETRLE compression are not supported");
  if (header.indexed.colourCount != kColourCount)
    throw FormatError("colour count " + number(header.indexed.colourCount) + " is not 256");
  const std::uint64_t appDataFull = std::uint64_t{kAppDataSize} * header.indexed.subImageCount;
  if (header.appDataSize != 0 && header.appDataSize != appDataFull)
    throw FormatError("app data size " + number(header.appDataSize) + " is neither 0 nor 16 x " +
                      number(header.indexed.subImageCount) + " sub-images");
}

// Each sub-image's data must lie inside the pixel data and be able to hold
// its rows: at least one byte a row, at most 127 pixels a byte. The total is
// bounded the same way, so that sub-images sharing one stretch of data cannot
// multiply what a small file decodes to.
void checkSubImages(const Header& header, const std::vector<SubImageHeader>& subImages) {
  std::uint64_t totalPixels = 0;
  for (std::size_t index = 0; index < subImages.size(); ++index) {
    const SubImageHeader& sub = subImages[index];
    const std::string which = "sub-image " + number(index) + ": ";
    if (std::uint64_t{sub.dataOffset} + sub.dataLength > header.storedSize)
      throw FormatError(which + "data at " + number(sub.dataOffset) + " of length " + number(sub.dataLength) +
                        " runs past the pixel data (" + number(header.storedSize) + " bytes)");
    if (sub.height > sub.dataLength)
      throw FormatError(which + number(sub.dataLength) + " bytes of data cannot hold " + number(sub.height) +
                        " rows");
    const std::uint64_t pixels = std::uint64_t{sub.width} * sub.height;
    if (pixels > kMaxPixelsPerByte * sub.dataLength)
      throw FormatError(which + number(sub.dataLength) + " bytes of data cannot hold " + number(sub.width) + " x " +
                        number(sub.height) + " pixels");
    totalPixels += pixels;
  }
  if (totalPixels > kMaxPixelsPerByte * header.storedSize)
    throw FormatError("the sub-images claim more pixels (" + number(totalPixels) + ") than " +
                      number(header.storedSize) + " bytes of data can hold");
}

void need(std::uint64_t have, std::uint64_t want, const char* what) {
  if (want > have) throw FormatError(std::string("the file ends inside the ") + what);
}

}  // namespace

namespace {

// The signature and the header of an image of `size` bytes whose first
// `available` bytes are at `data`, checked.
Header headerOf(const std::uint8_t* data, std::size_t available, std::uint64_t size) {
  if (available < kHeaderSize || std::memcmp(data, kSignature.data(), kSignature.size()) != 0) {
    if (available >= kSignature.size() && std::memcmp(data, kSignature.data(), kSignature.size()) == 0 &&
        size < kHeaderSize)
      throw FormatError("the file ends inside the 64-byte header");
    throw FormatError("not an STI image (no STCI signature)");
  }
  ByteReader in(data + kSignature.size());
  Header header = readHeader(in);
  checkHeader(header);
  return header;
}

// Bytes before the pixel data: header, and for an 8-bit image palette and
// sub-image headers.
std::uint64_t partsBeforePixels(const Header& header) {
  if (header.isRgb()) return kHeaderSize;
  return kHeaderSize + kPaletteSize + std::uint64_t{header.indexed.subImageCount} * kSubImageHeaderSize;
}

// Fills `image` with the header, palette and sub-image headers of an image of
// `size` bytes whose first `available` bytes (at least those parts, where the
// image holds them) are at `data`, and checks every size the header states
// against `size`. Returns where the pixel data begins.
std::uint64_t readLayout(const std::uint8_t* data, std::size_t available, std::uint64_t size, Image& image) {
  image.header = headerOf(data, available, size);
  const Header& header = image.header;
  std::uint64_t position = kHeaderSize;
  if (header.isRgb()) {
    need(size, position + header.storedSize, "pixel data");
    return position;
  }
  need(size, position + kPaletteSize, "palette");
  std::memcpy(image.palette.data(), data + position, kPaletteSize);
  position += kPaletteSize;
  const std::uint64_t count = header.indexed.subImageCount;
  need(size, position + count * kSubImageHeaderSize, "sub-image headers");
  ByteReader subs(data + position);
  image.subImages.resize(static_cast<std::size_t>(count));  // at most 65,535
  for (SubImageHeader& sub : image.subImages) {
    sub.dataOffset = subs.u32();
    sub.dataLength = subs.u32();
    sub.x = subs.i16();
    sub.y = subs.i16();
    sub.height = subs.u16();
    sub.width = subs.u16();
  }
  position += count * kSubImageHeaderSize;
  need(size, position + header.storedSize, "pixel data");
  need(size, position + header.storedSize + header.appDataSize, "app data");
  checkSubImages(header, image.subImages);
  return position;
}

// ETRLE fed in pieces, with the checks and messages of walkEtrle: for data
// that is too large to hold in memory at once.
class EtrleStream {
 public:
  EtrleStream(std::uint16_t width, std::uint16_t height) : width_(width), height_(height) {}

  bool done() const { return row_ == height_; }

  // Takes bytes until the last row has ended; returns how many it took.
  std::size_t feed(const std::uint8_t* data, std::size_t size) {
    std::size_t position = 0;
    while (position < size && row_ < height_) {
      if (literalLeft_ > 0) {
        const std::size_t taken = std::min(literalLeft_, size - position);
        position += taken;
        literalLeft_ -= taken;
        continue;
      }
      const std::uint8_t control = data[position++];
      if (control == kRowEnd) {
        if (column_ != width_)
          throw FormatError("row " + number(row_) + " holds " + number(column_) + " pixels, not " + number(width_));
        ++row_;
        column_ = 0;
        continue;
      }
      const std::size_t length = control & kRunLengthMask;
      if (column_ + length > width_) throw FormatError("run past the end of row " + number(row_));
      column_ += length;
      if (!(control & kTransparentRun)) literalLeft_ = length;
    }
    return position;
  }

  // The data has ended.
  void end() const {
    if (!done()) throw FormatError("the data ends inside row " + number(row_));
  }

 private:
  std::uint16_t width_, height_;
  std::uint32_t row_ = 0;
  std::size_t column_ = 0;
  std::size_t literalLeft_ = 0;
};

// The bytes verify reads at once, and so holds besides the sub-image headers.
constexpr std::size_t kVerifyPiece = 64 * 1024;

// Walks one sub-image's rows; returns the bytes read.
std::uint64_t verifySubImage(const SubImageHeader& sub, std::uint64_t pixelStart, const ByteSource& read,
                             std::vector<std::uint8_t>& piece) {
  EtrleStream rows(sub.width, sub.height);
  const std::uint64_t start = pixelStart + sub.dataOffset;
  std::uint64_t taken = 0;
  while (!rows.done() && taken < sub.dataLength) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(sub.dataLength - taken, piece.size()));
    read(start + taken, count, piece.data());
    taken += rows.feed(piece.data(), count);
  }
  rows.end();
  return taken;
}

// Sub-images may share their data (repeated frames), so that reading each
// one's rows could read a file many times over: a sub-image that repeats an
// earlier one's data and size is not read again, and reading stops once the
// rows read come to this many times the file's size (plus a floor, for
// small files), which no image of the game comes near.
constexpr std::uint64_t kMostReadsOfEachByte = 64;
constexpr std::uint64_t kReadFloor = 64 * 1024 * 1024;

}  // namespace

Image parse(const std::uint8_t* data, std::size_t size) {
  Image image;
  std::uint64_t position = readLayout(data, size, size, image);
  const Header& header = image.header;
  image.pixelData.assign(data + position, data + position + header.storedSize);
  position += header.storedSize;
  if (!header.isRgb() && header.appDataSize != 0) {
    image.appData.resize(header.indexed.subImageCount);
    for (AppData& app : image.appData) {
      std::memcpy(app.bytes.data(), data + position, kAppDataSize);
      position += kAppDataSize;
    }
  }
  image.trailing.assign(data + position, data + size);
  return image;
}

void verify(std::uint64_t size, const ByteSource& read) {
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeaderSize)));
  read(0, head.size(), head.data());
  Image image;
  image.header = headerOf(head.data(), head.size(), size);
  const std::uint64_t before = std::min(size, partsBeforePixels(image.header));
  head.resize(static_cast<std::size_t>(before));
  if (before > kHeaderSize) read(kHeaderSize, head.size() - kHeaderSize, head.data() + kHeaderSize);
  const std::uint64_t pixelStart = readLayout(head.data(), head.size(), size, image);
  // No piece is larger than the image.
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(kVerifyPiece, size)));
  std::set<std::array<std::uint32_t, 4>> readBefore;
  const std::uint64_t budget = kMostReadsOfEachByte * size + kReadFloor;
  std::uint64_t readSoFar = 0;
  for (std::size_t index = 0; index < image.subImages.size(); ++index) {
    const SubImageHeader& sub = image.subImages[index];
    if (!readBefore.insert({sub.dataOffset, sub.dataLength, sub.width, sub.height}).second) continue;
    if (readSoFar > budget)
      throw FormatError("the sub-images share their data so often that checking them would read the file over " +
                        number(kMostReadsOfEachByte) + " times");
    try {
      readSoFar += verifySubImage(sub, pixelStart, read, piece);
    } catch (const FormatError& error) {
      throw FormatError("sub-image " + number(index) + ": " + error.what());
    }
  }
}

std::vector<std::uint8_t> serialize(const Image& image) {
  const Header& header = image.header;
  checkHeader(header);
  if (image.pixelData.size() != header.storedSize)
    throw FormatError("the pixel data holds " + number(image.pixelData.size()) + " bytes, the header says " +
                      number(header.storedSize));
  if (!header.isRgb()) {
    if (image.subImages.size() != header.indexed.subImageCount)
      throw FormatError("the header counts " + number(header.indexed.subImageCount) + " sub-images, the image has " +
                        number(image.subImages.size()));
    if (image.appData.size() * kAppDataSize != header.appDataSize)
      throw FormatError("the header gives " + number(header.appDataSize) + " bytes of app data, the image has " +
                        number(image.appData.size() * kAppDataSize));
    checkSubImages(header, image.subImages);
  } else if (!image.subImages.empty() || !image.appData.empty()) {
    throw FormatError("an RGB image has no sub-images or app data");
  }
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + (header.isRgb() ? 0 : kPaletteSize + image.subImages.size() * kSubImageHeaderSize) +
              image.pixelData.size() + image.appData.size() * kAppDataSize + image.trailing.size());
  ByteWriter writer(out);
  writeHeader(writer, header);
  if (!header.isRgb()) {
    writer.bytes(image.palette);
    for (const SubImageHeader& sub : image.subImages) {
      writer.u32(sub.dataOffset);
      writer.u32(sub.dataLength);
      writer.i16(sub.x);
      writer.i16(sub.y);
      writer.u16(sub.height);
      writer.u16(sub.width);
    }
  }
  writer.bytes(image.pixelData);
  for (const AppData& app : image.appData) writer.bytes(app.bytes);
  writer.bytes(image.trailing);
  return out;
}

std::array<std::uint8_t, 3> rgbOf565(std::uint16_t pixel) {
  const unsigned red = (pixel >> 11) & 0x1F, green = (pixel >> 5) & 0x3F, blue = pixel & 0x1F;
  return {static_cast<std::uint8_t>((red << 3) | (red >> 2)), static_cast<std::uint8_t>((green << 2) | (green >> 4)),
          static_cast<std::uint8_t>((blue << 3) | (blue >> 2))};
}

std::uint16_t rgb565Of(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<std::uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

Frame16 frame16Of(const Image& image) {
  if (!image.isRgb()) throw FormatError("not a 16-bit image");
  Frame16 frame;
  frame.width = image.header.width;
  frame.height = image.header.height;
  const std::size_t count = std::size_t{frame.width} * frame.height;
  if (image.pixelData.size() != count * 2) throw FormatError("the pixel data does not match width x height x 2");
  frame.rgb565.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    frame.rgb565[i] = static_cast<std::uint16_t>(image.pixelData[2 * i] | (image.pixelData[2 * i + 1] << 8));
  return frame;
}

std::vector<std::uint8_t> rgb565Bytes(const Frame16& frame) {
  if (frame.rgb565.size() != std::size_t{frame.width} * frame.height)
    throw FormatError("the frame holds " + number(frame.rgb565.size()) + " pixels, not " + number(frame.width) +
                      " x " + number(frame.height));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(frame.rgb565.size() * 2);
  for (std::uint16_t pixel : frame.rgb565) {
    bytes.push_back(static_cast<std::uint8_t>(pixel & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(pixel >> 8));
  }
  return bytes;
}

Image fromFrame16(const Frame16& frame) {
  Image image;
  image.pixelData = rgb565Bytes(frame);
  if (image.pixelData.size() > UINT32_MAX) throw FormatError("the picture is too large for a 16-bit image");
  Header& header = image.header;
  header.flags = Rgb;
  header.depth = 16;
  header.width = frame.width;
  header.height = frame.height;
  header.storedSize = static_cast<std::uint32_t>(image.pixelData.size());
  header.originalSize = header.storedSize;
  return image;
}

}  // namespace sti
