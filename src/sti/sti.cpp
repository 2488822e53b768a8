// The STI container: header, palette, sub-image headers, pixel data, app
// data. Every size a file states is checked against the file before anything
// is allocated for it.

#include "sti/sti.h"
#include "sti/etrle_walk.h"
#include "sti/fields.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

namespace sti {
namespace {

constexpr std::array<std::uint8_t, 4> kSignature = {'S', 'T', 'C', 'I'};
// The most pixels one byte of ETRLE can stand for: a transparent run of 127.
constexpr std::uint64_t kMaxPixelsPerByte = 127;

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  template <typename Bytes>
  void bytes(const Bytes& bytes) {
    out_.insert(out_.end(), std::begin(bytes), std::end(bytes));
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// The header's fields from the first 64 bytes of a file, `data`.
Header readHeader(const std::uint8_t* data) {
  Header header;
  forEachHeaderField(header, [data](const Field& field, auto& value) { loadField(data + field.offset, value); });
  return header;
}

// The 64 bytes of the header: the signature, then the fields.
std::array<std::uint8_t, kHeaderSize> headerBytes(const Header& header) {
  std::array<std::uint8_t, kHeaderSize> bytes{};
  std::copy(kSignature.begin(), kSignature.end(), bytes.begin());
  forEachHeaderField(header, [&bytes](const Field& field, const auto& value) {
    storeField(bytes.data() + field.offset, value);
  });
  return bytes;
}

// The fields of the sub-image header at `data` (16 bytes).
SubImageHeader readSubImageHeader(const std::uint8_t* data) {
  SubImageHeader sub;
  forEachSubImageField(sub, [data](const Field& field, auto& value) { loadField(data + field.offset, value); });
  return sub;
}

std::array<std::uint8_t, kSubImageHeaderSize> subImageHeaderBytes(const SubImageHeader& sub) {
  std::array<std::uint8_t, kSubImageHeaderSize> bytes{};
  forEachSubImageField(sub, [&bytes](const Field& field, const auto& value) {
    storeField(bytes.data() + field.offset, value);
  });
  return bytes;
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
  Header header = readHeader(data);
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
  image.subImages.reserve(static_cast<std::size_t>(count));  // at most 65,535
  for (std::uint64_t index = 0; index < count; ++index) {
    image.subImages.push_back(readSubImageHeader(data + position + index * kSubImageHeaderSize));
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

std::optional<std::string> loadProblem(std::uint64_t size, const ByteSource& read) {
  try {
    verify(size, read);
  } catch (const FormatError& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

std::optional<std::string> loadProblemReadingSmallWhole(std::uint64_t size, const ByteSource& read,
                                                        std::vector<std::uint8_t>& whole) {
  constexpr std::uint64_t kReadWhole = 1024 * 1024;
  if (size > kReadWhole) return loadProblem(size, read);
  whole.resize(static_cast<std::size_t>(size));
  read(0, whole.size(), whole.data());
  return loadProblem(size, [&whole](std::uint64_t offset, std::size_t count, std::uint8_t* buffer) {
    std::copy_n(whole.data() + offset, count, buffer);
  });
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
  writer.bytes(headerBytes(header));
  if (!header.isRgb()) {
    writer.bytes(image.palette);
    for (const SubImageHeader& sub : image.subImages) writer.bytes(subImageHeaderBytes(sub));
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
