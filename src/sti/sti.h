#pragma once

// The STI image format: the 64-byte header, the palette, the sub-image
// headers, ETRLE-compressed 8-bit pixel data or 16-bit RGB565 pixels, and the
// per-sub-image application data. Everything here works on bytes in memory;
// it knows nothing of files, PNG or JSON.
//
// All integers in the file are little-endian. An 8-bit file is laid out as
//   header (64) | palette (768) | sub-image headers (16 each) | pixel data
//   (Header::storedSize bytes) | app data (Header::appDataSize bytes)
// and a 16-bit file as
//   header (64) | pixels (width * height * 2 bytes, RGB565, row by row).
// Whatever follows the last part is kept in Image::trailing, so that
// serialize(parse(bytes)) == bytes for every file parse accepts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sti {

// What is wrong with an image, e.g. "sub-image 3: run past the end of row 5".
// Never names a file: the caller knows which file it read.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Header::flags bits.
enum Flag : std::uint32_t {
  Transparent = 0x01,
  Alpha = 0x02,
  Rgb = 0x04,
  Indexed = 0x08,
  Zlib = 0x10,  // refused: the game cannot read it
  Etrle = 0x20,
};

constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kPaletteSize = 768;
constexpr std::size_t kSubImageHeaderSize = 16;
constexpr std::size_t kAppDataSize = 16;
constexpr std::uint32_t kColourCount = 256;

// Header bytes 24-43 of a 16-bit (Rgb) file.
struct RgbFormat {
  std::uint32_t redMask = 0xF800, greenMask = 0x07E0, blueMask = 0x001F, alphaMask = 0;
  std::uint8_t redDepth = 5, greenDepth = 6, blueDepth = 5, alphaDepth = 0;
};

// Header bytes 24-43 of an 8-bit (Indexed) file.
struct IndexedFormat {
  std::uint32_t colourCount = kColourCount;
  std::uint16_t subImageCount = 0;
  std::uint8_t redDepth = 8, greenDepth = 8, blueDepth = 8;
  std::array<std::uint8_t, 11> unused{};
};

// Every field of the 64-byte header, the unused and padding bytes too. Bytes
// 24-43 are `rgb` when flags has Rgb, else `indexed`; the other member is not
// read or written.
struct Header {
  std::uint32_t originalSize = 0;      // informational
  std::uint32_t storedSize = 0;        // 8-bit: bytes of ETRLE data; 16-bit: width * height * 2
  std::uint32_t transparentValue = 0;
  std::uint32_t flags = 0;
  std::uint16_t height = 0;            // the picture's size in 16-bit files; informational in 8-bit ones
  std::uint16_t width = 0;
  RgbFormat rgb;
  IndexedFormat indexed;
  std::uint8_t depth = 0;              // 8 or 16
  std::array<std::uint8_t, 3> padding{};
  std::uint32_t appDataSize = 0;       // 16 * sub-image count, or 0
  std::array<std::uint8_t, 12> unused{};

  bool isRgb() const { return (flags & Rgb) != 0; }
};

// One 16-byte sub-image header, fields in file order (height before width).
struct SubImageHeader {
  std::uint32_t dataOffset = 0;  // from the start of the pixel data
  std::uint32_t dataLength = 0;
  std::int16_t x = 0, y = 0;
  std::uint16_t height = 0, width = 0;
};

// The 16 bytes of application data kept per sub-image: byte 0 wall
// orientation, 1 number of tiles, 2-3 tile location (u16), 4-6 unused,
// 7 current frame, 8 number of frames, 9 flags, 10-15 unused. A sub-image
// with a non-zero number of frames starts an animation of that many frames.
struct AppData {
  std::array<std::uint8_t, kAppDataSize> bytes{};

  std::uint8_t wallOrientation() const { return bytes[0]; }
  std::uint8_t numberOfTiles() const { return bytes[1]; }
  std::uint16_t tileLocation() const {
    return static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
  }
  std::uint8_t currentFrame() const { return bytes[7]; }
  std::uint8_t numberOfFrames() const { return bytes[8]; }
  std::uint8_t flags() const { return bytes[9]; }
  void setWallOrientation(std::uint8_t value) { bytes[0] = value; }
  void setNumberOfTiles(std::uint8_t value) { bytes[1] = value; }
  void setTileLocation(std::uint16_t value) {
    bytes[2] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[3] = static_cast<std::uint8_t>(value >> 8);
  }
  void setCurrentFrame(std::uint8_t value) { bytes[7] = value; }
  void setNumberOfFrames(std::uint8_t value) { bytes[8] = value; }
  void setFlags(std::uint8_t value) { bytes[9] = value; }

  bool operator==(const AppData& other) const { return bytes == other.bytes; }
  bool operator!=(const AppData& other) const { return !(*this == other); }
};

using Palette = std::array<std::uint8_t, kPaletteSize>;  // 256 x R, G, B in file order

// One parsed STI file; serialize(parse(b)) == b.
struct Image {
  Header header;
  Palette palette{};                     // 8-bit only
  std::vector<SubImageHeader> subImages;  // 8-bit only
  std::vector<std::uint8_t> pixelData;    // 8-bit: the ETRLE data as stored; 16-bit: the RGB565 bytes
  std::vector<AppData> appData;           // 8-bit: none, or one per sub-image
  std::vector<std::uint8_t> trailing;     // bytes after the last part

  bool isRgb() const { return header.isRgb(); }
};

// Decodes and checks the header and every size against `size`: the parts fit
// the file, each sub-image's data lies inside the pixel data, and no
// sub-image claims more pixels than its data can encode (so nothing is
// allocated for sizes a damaged file merely states). Does not decode ETRLE.
// Throws FormatError.
Image parse(const std::uint8_t* data, std::size_t size);
// What a reader checks beyond parse: every 8-bit sub-image's ETRLE decodes to
// exactly its width and height within its data (walked, not decoded into
// pixels, so that memory stays that of the file). Throws FormatError naming
// the sub-image.
void validate(const Image& image);
// Throws FormatError when the parts disagree with the header (counts, sizes).
std::vector<std::uint8_t> serialize(const Image& image);

// Copies `count` bytes from `offset` of an image into `buffer`; asked only for
// bytes inside the image. Throws what it likes when the reading fails.
using ByteSource = std::function<void(std::uint64_t offset, std::size_t count, std::uint8_t* buffer)>;
// Whether the game can load an image of `size` bytes, read through `read`:
// every check of parse, and every sub-image's rows decoding to its size, as
// split needs them. Reads the header and the sub-image headers, then each
// sub-image's rows in pieces of 64 KiB, so that memory stays within a few
// MiB (the sub-image headers, at most 65,535, and one piece) whatever sizes
// the image states. Sub-images that repeat an earlier one's data and size are
// read once, and an image whose sub-images would make it read more than 64
// times its size (and 64 MiB) is refused, so time too stays in proportion to
// the image. Throws FormatError with parse's messages, or split's for a
// sub-image.
void verify(std::uint64_t size, const ByteSource& read);
// The same as a verdict: verify's message when the game cannot load the
// image, nothing when it can. Errors of `read` pass through.
std::optional<std::string> loadProblem(std::uint64_t size, const ByteSource& read);
// loadProblem, an image of at most 1 MiB read whole into `whole` first with
// one request (a small member is cheaper read once than in its parts), a
// larger one through `read` where its parts lie. `whole` is the caller's, so
// that checking many images reuses one buffer.
std::optional<std::string> loadProblemReadingSmallWhole(std::uint64_t size, const ByteSource& read,
                                                        std::vector<std::uint8_t>& whole);

// An 8-bit sub-image's palette indices, row by row.
struct Frame {
  std::uint16_t width = 0, height = 0;
  std::vector<std::uint8_t> indices;
  bool operator==(const Frame& other) const {
    return width == other.width && height == other.height && indices == other.indices;
  }
  bool operator!=(const Frame& other) const { return !(*this == other); }
};

// The 16-bit image's pixels, row by row.
struct Frame16 {
  std::uint16_t width = 0, height = 0;
  std::vector<std::uint16_t> rgb565;
  bool operator==(const Frame16& other) const {
    return width == other.width && height == other.height && rgb565 == other.rgb565;
  }
  bool operator!=(const Frame16& other) const { return !(*this == other); }
};

// ETRLE, row by row: a control byte 0x00 ends a row; with bit 0x80 set,
// `c & 0x7F` transparent pixels (index 0) follow; otherwise `c` literal
// palette indices follow. A literal index 0 is opaque. `opaque` marks each
// pixel: 1 for a literal pixel, 0 for a pixel of a transparent run.
struct Decoded {
  Frame frame;
  std::vector<std::uint8_t> opaque;
  std::size_t length = 0;  // the bytes the rows took
};
// Decodes exactly `height` rows of exactly `width` pixels each; the bytes of
// `data` after the last row's end are not read. Throws FormatError (without
// a sub-image number) for a run past the end of a row, a row shorter than the
// width, or data that ends early.
Decoded decodeEtrle(const std::uint8_t* data, std::size_t size, std::uint16_t width, std::uint16_t height);
// The number of bytes the `height` rows of `data` take (the same checks).
std::size_t etrleLength(const std::uint8_t* data, std::size_t size, std::uint16_t width, std::uint16_t height);
// The game's encoder: per row, maximal runs of transparent pixels (index 0 not
// marked opaque) and of literal pixels (everything else), each split at 127,
// a row's trailing transparent run written too, 0x00 at each row's end.
// `opaque` is empty (every index 0 transparent) or one entry per pixel.
std::vector<std::uint8_t> encodeEtrle(const Frame& frame, const std::vector<std::uint8_t>& opaque);

// A stable digest of a frame's pixels: 64-bit FNV-1a over the width and the
// height (each as two bytes, little-endian) and then the indices, row by row.
std::uint64_t pixelDigest(const Frame& frame);
// The same over the width, the height and each pixel as two bytes, little-endian.
std::uint64_t pixelDigest(const Frame16& frame);

// A run of pixel positions (row-major, from 0) within one frame.
struct PixelRange {
  std::uint32_t first = 0, count = 0;
  bool operator==(const PixelRange& other) const { return first == other.first && count == other.count; }
};

// One row whose stored runs differ from what encodeEtrle writes for it: the
// lengths of its runs in stored order. Whether a run is transparent or
// literal follows from its first pixel (transparent when that pixel is index 0
// and not opaque); a length of 0 is the empty transparent run 0x80.
struct RowRuns {
  std::uint16_t row = 0;
  std::vector<std::uint8_t> lengths;
  bool operator==(const RowRuns& other) const { return row == other.row && lengths == other.lengths; }
};

// What one sub-image needs besides its pixels to be given back byte for byte.
struct SubImagePlan {
  SubImageHeader header;                // as stored: data offset and length, offsets, size
  std::uint64_t digest = 0;             // pixelDigest of the pixels it was split with
  std::vector<PixelRange> opaqueZeros;  // the literal (opaque) index-0 pixels, ascending, disjoint
  std::vector<RowRuns> runs;            // rows laid out differently from encodeEtrle, ascending
};

// Bytes of the pixel data that no sub-image's rows cover (between or after
// sub-images' data, or after a sub-image's last row within its length).
struct DataGap {
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const DataGap& other) const { return offset == other.offset && bytes == other.bytes; }
};

// What an exported image needs besides its frames' pixels to be given back
// byte for byte. Plain data: a front end writes every member out and reads it
// back. For a 16-bit image, `subImages` holds the one picture (header width,
// height and digest; offsets 0, no opaque pixels or runs) and palette, gaps
// and appData are empty.
struct Blueprint {
  Header header;                        // every header field as stored
  Palette palette{};                    // 8-bit
  std::vector<SubImagePlan> subImages;  // in sub-image order
  std::vector<AppData> appData;         // none, or one per sub-image
  std::vector<DataGap> gaps;            // ascending, disjoint
  std::vector<std::uint8_t> trailing;   // bytes after the last part of the file
};

struct Split {
  Blueprint blueprint;
  std::vector<Frame> frames;  // in sub-image order
};
// Decodes every sub-image of an 8-bit image. Throws FormatError naming the
// sub-image for ETRLE that does not decode to its size.
Split split(const Image& image);
// What split gives besides the frames, each sub-image decoded a row at a
// time and no frame kept: memory follows a row, not a sub-image.
Blueprint blueprintOf(const Image& image);

// The rows of one sub-image of an 8-bit image, decoded one at a time and in
// order, so that a picture can be written from them without the whole frame.
class RowReader {
 public:
  // Throws FormatError naming the sub-image when its data runs past the
  // pixel data or cannot hold its size.
  RowReader(const Image& image, std::size_t subImage);
  // Writes the next row's `width` indices to `indices` (index 0 for a
  // transparent pixel). Throws FormatError naming the sub-image for a row
  // that does not decode, or when every row was read.
  void next(std::uint8_t* indices);

 private:
  const std::uint8_t* data_;
  std::size_t size_, subImage_;
  std::uint16_t width_, height_;
  std::size_t position_ = 0, row_ = 0;
};
// The inverse: assemble(split(x).blueprint, split(x).frames) == x for every
// image split accepts. A frame whose pixels differ from its plan's digest is
// encoded as encodeEtrle does (index 0 transparent except at the plan's
// opaque pixels while the frame keeps its size and they still hold 0); a
// changed size is taken; offsets and app data come from the blueprint; the
// pixel data is laid out anew, in sub-image order and without gaps, when any
// frame changed. Throws FormatError when the frame count differs from the
// blueprint's or a frame's indices do not match its size.
Image assemble(const Blueprint& blueprint, const std::vector<Frame>& frames);

// How many of the plan's opaque index-0 pixels (the black outlines the game
// draws) `frame` no longer has: none for pixels as split; all when the size
// changed; else those that no longer hold index 0.
std::size_t lostOpaqueZeros(const SubImagePlan& plan, const Frame& frame);
// The warning an import gives when an edited picture at `path` lost some
// (lostOpaqueZeros), or nothing when it lost none: "'PATH' loses 3 of its 12
// opaque index-0 pixels, which the game draws black (...)".
std::optional<std::string> lostOpaqueZerosWarning(const SubImagePlan& plan, const Frame& frame,
                                                  const std::string& path);

struct Split16 {
  Blueprint blueprint;
  Frame16 frame;
};
Split16 split16(const Image& image);
// assemble16(split16(x).blueprint, split16(x).frame) == x; a changed size is taken.
Image assemble16(const Blueprint& blueprint, const Frame16& frame);

// New files: 8-bit ETRLE from frames sharing `palette` (one sub-image each,
// `offsets` per frame or empty for all 0, no app data), 16-bit from one frame.
Image fromFrames(const Palette& palette, const std::vector<Frame>& frames,
                 const std::vector<std::pair<std::int16_t, std::int16_t>>& offsets);
Image fromFrame16(const Frame16& frame);
// The pixels of a 16-bit image.
Frame16 frame16Of(const Image& image);

// RGB565 and 8-bit channels: widening repeats a channel's high bits
// (0x1F becomes 0xFF), narrowing keeps the high 5 or 6 bits.
std::array<std::uint8_t, 3> rgbOf565(std::uint16_t pixel);
std::uint16_t rgb565Of(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace sti
