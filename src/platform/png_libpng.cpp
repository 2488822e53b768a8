// PNG coding with libpng.
//
// libpng reports errors by calling our error callback, which records the
// message and longjmps back to the setjmp in one of the run* functions below.
// Those functions and the callbacks hold no C++ object with a destructor, so
// the jump skips none; everything that owns memory lives in encodePng and
// decodePng, whose frames the jump never crosses.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/png.h"
#include "platform/png_common.h"

namespace platform {
namespace {

// What the callbacks share with the caller. Plain data only (see above).
struct PngIo {
  // Written by recordErrorAndJump and cut to fit; it is empty until an error, because callers
  // value-initialise PngIo with io{}.
  char message[200];
  std::vector<std::uint8_t>* out;  // encoding
  const std::uint8_t* data;        // decoding
  std::size_t size;
  // Bytes of `data` consumed so far; it never passes `size`.
  std::size_t position;
};

PngIo* ioOf(png_structp png) { return static_cast<PngIo*>(png_get_io_ptr(png)); }

// Error callback for reading and writing alike. It copies libpng's message into the shared PngIo,
// then jumps to the setjmp of whichever run* function is active, which returns false so the caller
// can throw PngError(io.message).
extern "C" void recordErrorAndJump(png_structp png, png_const_charp message) {
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop coding.
extern "C" void ignoreWarning(png_structp, png_const_charp) {}

extern "C" void appendToOutput(png_structp png, png_bytep data, png_size_t length) {
  bool outOfMemory = false;
  // An exception must not unwind through libpng's C frames, so a failed insert is caught here.
  // png_error is called only once the handler has ended, so the longjmp never leaves a catch
  // block.
  try {
    ioOf(png)->out->insert(ioOf(png)->out->end(), data, data + length);
  } catch (...) {
    outOfMemory = true;
  }
  if (outOfMemory) png_error(png, "out of memory");
}

extern "C" void flushNothing(png_structp) {}

extern "C" void readFromInput(png_structp png, png_bytep data, png_size_t length) {
  PngIo* io = ioOf(png);
  // Compared with the bytes left rather than as position + length, so the sum cannot overflow; a
  // short read is an error, not a partial copy.
  if (length > io->size - io->position) png_error(png, "the file ends early");
  std::memcpy(data, io->data + io->position, length);
  io->position += length;
}

// Everything encodePng hands to libpng, prepared beforehand.
struct EncodeJob {
  const PngPicture* picture;
  png_colorp palette;
  int paletteSize;
  png_bytep alpha;
  int alphaSize;
};

int colourTypeOf(PngPicture::Colour colour) {
  switch (colour) {
    case PngPicture::Colour::Indexed:
      return PNG_COLOR_TYPE_PALETTE;
    case PngPicture::Colour::Rgb:
      return PNG_COLOR_TYPE_RGB;
    case PngPicture::Colour::Rgba:
      break;
  }
  return PNG_COLOR_TYPE_RGB_ALPHA;
}

bool runStartEncode(png_structp png, png_infop info, const EncodeJob& job) {
  // setjmp gives 0 on the direct call; a later png_error anywhere below jumps back here with 1,
  // and the function reports false.
  if (setjmp(png_jmpbuf(png))) return false;
  const PngPicture& picture = *job.picture;
  // Always 8 bits a sample and never interlaced, whatever the picture's colour.
  png_set_IHDR(png, info, picture.width, picture.height, 8, colourTypeOf(picture.colour), PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (picture.colour == PngPicture::Colour::Indexed) {
    png_set_PLTE(png, info, job.palette, job.paletteSize);
    // tRNS is written only when there are alpha entries, and only for palette images.
    if (job.alphaSize > 0) png_set_tRNS(png, info, job.alpha, job.alphaSize, nullptr);
    // Palette indices do not predict each other: filtering only costs time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  if (picture.offset) png_set_oFFs(png, info, picture.offset->first, picture.offset->second, PNG_OFFSET_PIXEL);
  png_set_compression_level(png, kPngCompressionLevel);
  // Writes the signature and every chunk before the image data, so PLTE, tRNS, oFFs, the filter
  // and the level must all be set above first.
  png_write_info(png, info);
  return true;
}

bool runWriteRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool runEndEncode(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Writes the closing chunk after the last row.
  png_write_end(png, nullptr);
  return true;
}

// What the header says, after the transformations decodePng asks for.
struct DecodedHeader {
  png_uint_32 width, height;
  int colourType, channels;
  png_size_t rowBytes;
  png_colorp palette;
  int paletteSize;
  png_bytep alpha;
  int alphaSize;
  bool hasOffset;
  png_int_32 offsetX, offsetY;
};

// The most memory one ancillary chunk (text, profile) may take, decompressed.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

bool runReadHeader(png_structp png, png_infop info, DecodedHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Caps how much memory one ancillary chunk may take once decompressed; a larger one makes libpng
  // fail instead of allocating it.
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  // Chunks this interface does not carry are skipped unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_read_info(png, info);
  // Read before any transformation is asked for, so header->colourType stays the file's own type,
  // which decodePng uses to tell palette images from the rest.
  const png_byte colourType = png_get_color_type(png, info);
  const png_byte bitDepth = png_get_bit_depth(png, info);
  header->colourType = colourType;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    // 1, 2 and 4-bit indices are widened to one index a byte.
    png_set_packing(png);  // one index a byte
    // A palette image without PLTE is refused through png_error, which jumps to the setjmp above.
    if (!png_get_PLTE(png, info, &header->palette, &header->paletteSize)) png_error(png, "no palette");
    png_color_16p unusedColour = nullptr;
    if (png_get_valid(png, info, PNG_INFO_tRNS))
      png_get_tRNS(png, info, &header->alpha, &header->alphaSize, &unusedColour);
  } else {
    // 16-bit samples are reduced to 8 bits.
    if (bitDepth == 16) png_set_strip_16(png);
    // Grey, with or without alpha, becomes RGB; grey of 1, 2 or 4 bits is first widened to 8.
    if (!(colourType & PNG_COLOR_MASK_COLOR)) {
      if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
      png_set_gray_to_rgb(png);
    }
    // A tRNS colour on a non-palette image becomes a full alpha channel, giving 4 channels and so
    // Rgba: 1-bit grey with tRNS ends as 4 bytes a pixel.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  }
  int unit = 0;
  // Only offsets in pixels are kept; an oFFs chunk in any other unit is ignored, and hasOffset
  // stays false from header{}.
  if (png_get_oFFs(png, info, &header->offsetX, &header->offsetY, &unit) && unit == PNG_OFFSET_PIXEL)
    header->hasOffset = true;
  // Makes png_read_image deinterlace, so each row pointer receives a finished row.
  png_set_interlace_handling(png);
  // Applies the transformations, so the width, channels and row bytes read below describe the rows
  // as decodePng will receive them.
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->channels = png_get_channels(png, info);
  header->rowBytes = png_get_rowbytes(png, info);
  return true;
}

bool runReadImage(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

// Owns libpng's structures for one encode or decode.
class PngHandle {
 public:
  // The same PngIo serves as error pointer and I/O pointer, so every callback above reaches one
  // shared record.
  PngHandle(bool writing, PngIo& io) : writing_(writing) {
    png_ = writing ? png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, recordErrorAndJump, ignoreWarning)
                   : png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, recordErrorAndJump, ignoreWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    // A constructor that throws runs no destructor, so whatever was created is released here
    // before the throw.
    if (png_ == nullptr || info_ == nullptr) {
      destroy();
      throw PngError("out of memory");
    }
    if (writing) png_set_write_fn(png_, &io, appendToOutput, flushNothing);
    else png_set_read_fn(png_, &io, readFromInput);
  }
  ~PngHandle() { destroy(); }
  PngHandle(const PngHandle&) = delete;
  PngHandle& operator=(const PngHandle&) = delete;
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  void destroy() {
    if (png_ == nullptr) return;
    // info_ is handed over only when it was created.
    if (writing_) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
    else png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    // Cleared so a second destroy does nothing.
    png_ = nullptr;
  }
  bool writing_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

std::vector<png_bytep> rowPointers(std::uint8_t* samples, std::uint32_t height, std::size_t rowBytes) {
  std::vector<png_bytep> rows(height);
  // row x rowBytes is computed in size_t, because rowBytes is size_t.
  for (std::uint32_t row = 0; row < height; ++row) rows[row] = samples + row * rowBytes;
  return rows;
}

}  // namespace

std::vector<std::uint8_t> encodePng(const PngPicture& picture, const PngRowSource& rows) {
  // Only the shape is checked up front; each row's indices are checked as it comes.
  checkPictureShape(picture);
  const std::size_t rowBytes = std::size_t{picture.width} * samplesPerPixel(picture.colour);
  std::vector<png_color> palette;
  for (const auto& colour : picture.palette) palette.push_back({colour[0], colour[1], colour[2]});
  // Copied because png_set_tRNS takes a non-const pointer.
  std::vector<std::uint8_t> alpha = picture.paletteAlpha;
  std::vector<std::uint8_t> row(rowBytes);
  std::vector<std::uint8_t> out;
  // Room for about one row's uncompressed bytes and the chunks; the vector still grows as
  // appendToOutput needs.
  out.reserve(rowBytes + 1024);
  PngIo io{};
  io.out = &out;
  // Created after `out` and `io`, so it is destroyed before the objects its callbacks point at.
  PngHandle handle(true, io);
  const EncodeJob job{&picture, palette.data(), static_cast<int>(palette.size()), alpha.data(),
                      static_cast<int>(alpha.size())};
  if (!runStartEncode(handle.png(), handle.info(), job)) throw PngError(io.message);
  // Rows are fetched here, outside the functions libpng may jump out of, so
  // that a row source may throw.
  for (std::uint32_t index = 0; index < picture.height; ++index) {
    rows(row.data());
    // Checked before the row reaches libpng, so a bad index throws PngError without writing that
    // row.
    if (picture.colour == PngPicture::Colour::Indexed) checkRowIndices(row.data(), row.size(), palette.size());
    if (!runWriteRow(handle.png(), row.data())) throw PngError(io.message);
  }
  if (!runEndEncode(handle.png())) throw PngError(io.message);
  return out;
}

PngPicture decodePng(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, std::uint64_t maxBytes) {
  // The signature is checked before libpng is set up; fewer than 8 bytes is not a PNG.
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) throw PngError("not a PNG file");
  PngIo io{};
  io.data = data;
  io.size = size;
  PngHandle handle(false, io);
  DecodedHeader header{};
  if (!runReadHeader(handle.png(), handle.info(), &header)) throw PngError(io.message);
  // Both limits come before picture.samples is allocated below.
  checkPixelLimit(header.width, header.height, maxPixels);
  // Uses the row size after the transformations: a 1000 x 1000 RGB picture with tRNS gives 4000 x
  // 1000 = 4,000,000 bytes.
  checkByteLimit(std::uint64_t{header.rowBytes} * header.height, maxBytes);
  PngPicture picture;
  picture.width = header.width;
  picture.height = header.height;
  // The file's own colour type picks Indexed; otherwise 4 channels after the transformations mean
  // Rgba, and anything else Rgb.
  picture.colour = header.colourType == PNG_COLOR_TYPE_PALETTE ? PngPicture::Colour::Indexed
                   : header.channels == 4                      ? PngPicture::Colour::Rgba
                                                               : PngPicture::Colour::Rgb;
  // Rows must be exactly width x samplesPerPixel bytes, as PngPicture.samples requires; any other
  // layout is refused.
  if (header.rowBytes != std::size_t{header.width} * samplesPerPixel(picture.colour))
    throw PngError("unexpected sample layout");
  for (int i = 0; i < header.paletteSize; ++i)
    picture.palette.push_back({header.palette[i].red, header.palette[i].green, header.palette[i].blue});
  // Without tRNS, header.alpha and alphaSize stay null and 0 from header{}, giving an empty
  // vector.
  picture.paletteAlpha.assign(header.alpha, header.alpha + header.alphaSize);
  trimOpaqueAlpha(picture.paletteAlpha);
  if (header.hasOffset) picture.offset = std::make_pair(header.offsetX, header.offsetY);
  picture.samples.resize(header.rowBytes * header.height);
  std::vector<png_bytep> rows = rowPointers(picture.samples.data(), header.height, header.rowBytes);
  if (!runReadImage(handle.png(), handle.info(), rows.data())) throw PngError(io.message);
  // Indices are known only after reading; a 16-colour palette with an index of 20 in the pixels is
  // refused here.
  if (picture.colour == PngPicture::Colour::Indexed) checkIndices(picture);
  return picture;
}

}  // namespace platform
