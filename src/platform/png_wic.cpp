// PNG coding with Windows' imaging component (WIC).
//
// WIC moves pixels, the palette and its alpha values (which its PNG encoder
// writes as the tRNS chunk) but not the oFFs chunk, so that one chunk is
// found and inserted here, by walking the chunk list that WIC has already
// checked or written; its checksum comes from the system (RtlComputeCrc32).

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/png.h"
#include "platform/png_common.h"

// Declared here rather than taken from a header; with 0 as its initial value it gives the CRC-32
// that a PNG chunk carries.
extern "C" DWORD WINAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT length);

namespace platform {
namespace {

// Owns one COM interface pointer.
template <typename Interface>
class Com {
 public:
  Com() = default;
  // Released at scope end; Com objects declared later in a function are released first, e.g. a
  // frame before its encoder, stream and factory.
  ~Com() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  // For COM calls that return an interface through a pointer; it does not release a pointer
  // already held, so each Com is filled once.
  Interface** out() { return &pointer_; }

 private:
  Interface* pointer_ = nullptr;
};

// COM for the current thread, for as long as one encode or decode takes.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComApartment() {
    // Balanced only on success, S_FALSE included (the thread already had COM, and the count still
    // needs a matching call); on failure COM is left as it was, and the calls after it still run.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

void check(HRESULT result, const char* what) {
  if (SUCCEEDED(result)) return;
  char text[96];
  // For example "reading the PNG failed (error 0x…)", the HRESULT as eight hex digits.
  std::snprintf(text, sizeof text, "%s failed (error 0x%08lX)", what, static_cast<unsigned long>(result));
  throw PngError(text);
}

void createFactory(Com<IWICImagingFactory>& factory) {
  check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void**>(factory.out())),
        "starting the imaging component");
}

// PNG stores every integer big-endian.
std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

constexpr std::size_t kSignatureSize = 8;
constexpr std::size_t kChunkFrame = 12;  // length, type, checksum

// The oFFs chunk of a PNG that WIC has read, if it is in pixels.
std::optional<std::pair<std::int32_t, std::int32_t>> offsetChunk(const std::uint8_t* data, std::size_t size) {
  // Chunks start right after the signature; the caller has made sure there are at least 8 bytes.
  std::size_t position = kSignatureSize;
  // position never passes size (it starts at 8 and moves only to chunk ends within size), so this
  // subtraction cannot wrap.
  while (size - position >= kChunkFrame) {
    const std::uint32_t length = bigEndian32(data + position);
    // A length running past the data stops the walk rather than reading beyond it.
    if (length > size - position - kChunkFrame) break;
    const std::uint8_t* type = data + position + 4;
    const std::uint8_t* body = type + 4;
    // oFFs must come before the image data in a PNG, so the walk ends at the first IDAT.
    if (std::equal(type, type + 4, "IDAT")) break;
    // A 9-byte body holds x, y and a unit byte; unit 0 means pixels, so an offset in any other
    // unit is passed over.
    if (std::equal(type, type + 4, "oFFs") && length == 9 && body[8] == 0)
      return std::make_pair(static_cast<std::int32_t>(bigEndian32(body)), static_cast<std::int32_t>(bigEndian32(body + 4)));
    // The next chunk starts 12 + length bytes on.
    position += kChunkFrame + length;
  }
  return std::nullopt;
}

// Inserts an oFFs chunk (in pixels) after the header chunk of a PNG WIC wrote.
void insertOffsetChunk(std::vector<std::uint8_t>& png, std::pair<std::int32_t, std::int32_t> offset) {
  std::vector<std::uint8_t> chunk;
  // Length field: two 4-byte offsets and one unit byte.
  putBigEndian32(chunk, 9);
  for (char letter : {'o', 'F', 'F', 's'}) chunk.push_back(static_cast<std::uint8_t>(letter));
  putBigEndian32(chunk, static_cast<std::uint32_t>(offset.first));
  putBigEndian32(chunk, static_cast<std::uint32_t>(offset.second));
  chunk.push_back(0);  // unit: pixels
  // The checksum covers the type and body but not the length: 4 + 9 = 13 bytes from chunk.data() +
  // 4. The chunk ends up 21 bytes long.
  putBigEndian32(chunk, RtlComputeCrc32(0, chunk.data() + 4, static_cast<INT>(chunk.size() - 4)));
  // 8 + 12 + 13 = 33: the signature, then the header chunk with its 13-byte body, which PNG
  // requires to come first.
  const std::size_t afterHeader = kSignatureSize + kChunkFrame + 13;
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(afterHeader), chunk.begin(), chunk.end());
}

WICColor wicColour(const std::array<std::uint8_t, 3>& rgb, std::uint8_t alpha) {
  // WICColor is 0xAARRGGBB: red (255, 0, 0) with alpha 128 gives 0x80FF0000.
  return (WICColor{alpha} << 24) | (WICColor{rgb[0]} << 16) | (WICColor{rgb[1]} << 8) | WICColor{rgb[2]};
}

// WIC keeps blue first; the interface keeps red first.
void swapRedAndBlue(std::vector<std::uint8_t>& samples, std::size_t channels) {
  // i + 2 < size stops before a partial pixel; swapping is its own inverse, so it serves both
  // directions.
  for (std::size_t i = 0; i + 2 < samples.size(); i += channels) std::swap(samples[i], samples[i + 2]);
}

void setPalette(IWICImagingFactory* factory, IWICBitmapFrameEncode* frame, const PngPicture& picture) {
  std::vector<WICColor> colours;
  for (std::size_t i = 0; i < picture.palette.size(); ++i)
    colours.push_back(wicColour(picture.palette[i], i < picture.paletteAlpha.size() ? picture.paletteAlpha[i] : 0xFF));
  Com<IWICPalette> palette;
  check(factory->CreatePalette(palette.out()), "creating a palette");
  // Every colour in file order, so the indices in the samples keep their meaning.
  check(palette->InitializeCustom(colours.data(), static_cast<UINT>(colours.size())), "setting the palette");
  check(frame->SetPalette(palette.get()), "writing the palette");
}

std::vector<std::uint8_t> streamBytes(IStream* stream) {
  STATSTG status{};
  // STATFLAG_NONAME keeps Stat from returning a name that would need freeing.
  check(stream->Stat(&status, STATFLAG_NONAME), "measuring the PNG");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.cbSize.QuadPart));
  LARGE_INTEGER start{};
  // The encoder leaves the stream at its end, so it is rewound before reading.
  check(stream->Seek(start, STREAM_SEEK_SET, nullptr), "rewinding the PNG");
  ULONG read = 0;
  check(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), "reading the PNG back");
  // Shortened to what Read actually delivered.
  bytes.resize(read);
  return bytes;
}

bool hasAlpha(const WICPixelFormatGUID& format) {
  // Only these formats count as carrying alpha; any other format is read as Rgb and its converted
  // alpha byte dropped.
  for (const GUID* alpha : {&GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppRGBA, &GUID_WICPixelFormat32bppPBGRA,
                            &GUID_WICPixelFormat32bppPRGBA, &GUID_WICPixelFormat64bppRGBA, &GUID_WICPixelFormat64bppBGRA,
                            &GUID_WICPixelFormat64bppPRGBA})
    if (IsEqualGUID(format, *alpha)) return true;
  return false;
}

// Bits per index of WIC's indexed formats, or 0.
unsigned indexBits(const WICPixelFormatGUID& format) {
  // Any format not listed gives 0 and goes through the colour path.
  if (IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) return 8;
  if (IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed)) return 4;
  if (IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed)) return 2;
  if (IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed)) return 1;
  return 0;
}

void readIndexed(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, unsigned bits, PngPicture& picture) {
  Com<IWICPalette> palette;
  check(factory->CreatePalette(palette.out()), "creating a palette");
  check(frame->CopyPalette(palette.get()), "reading the palette");
  UINT count = 0;
  check(palette->GetColorCount(&count), "reading the palette");
  std::vector<WICColor> colours(count);
  UINT got = 0;
  // got may be fewer than count; only the entries delivered are used.
  check(palette->GetColors(count, colours.data(), &got), "reading the palette");
  for (UINT i = 0; i < got; ++i) {
    const WICColor colour = colours[i];
    picture.palette.push_back({static_cast<std::uint8_t>((colour >> 16) & 0xFF), static_cast<std::uint8_t>((colour >> 8) & 0xFF),
                               static_cast<std::uint8_t>(colour & 0xFF)});
    // The top byte of each colour is its alpha; the run of opaque ones at the end is trimmed
    // below.
    picture.paletteAlpha.push_back(static_cast<std::uint8_t>(colour >> 24));
  }
  trimOpaqueAlpha(picture.paletteAlpha);
  // Rows are byte-aligned: a width of 5 at 2 bits is 10 bits, rounded up to 2 bytes.
  const std::size_t stride = (std::size_t{picture.width} * bits + 7) / 8;
  std::vector<std::uint8_t> packed(stride * picture.height);
  // A null rectangle copies the whole frame.
  check(frame->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(packed.size()), packed.data()),
        "reading the pixels");
  // 8-bit indices already have one byte each and need no widening.
  if (bits == 8) {
    picture.samples = std::move(packed);
    checkIndices(picture);
    return;
  }
  // Widened to one index a byte, most significant bits first.
  picture.samples.resize(std::size_t{picture.width} * picture.height);
  // For column 5 at 2 bits: bit 10, byte 1 of the row, shift 8 - 2 - 2 = 4, mask 3, so bits 5 and
  // 4 of that byte.
  const unsigned mask = (1u << bits) - 1;
  for (std::size_t row = 0; row < picture.height; ++row) {
    for (std::size_t column = 0; column < picture.width; ++column) {
      const std::size_t bit = column * bits;
      const unsigned byte = packed[row * stride + bit / 8];
      picture.samples[row * picture.width + column] = static_cast<std::uint8_t>((byte >> (8 - bits - bit % 8)) & mask);
    }
  }
  // Checked once all rows are widened; an index past the palette is refused.
  checkIndices(picture);
}

// Every other format goes through 32-bit BGRA, the one target WIC converts
// every format to; pictures without alpha drop it after.
void readColour(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const WICPixelFormatGUID& format,
                PngPicture& picture) {
  Com<IWICFormatConverter> converter;
  check(factory->CreateFormatConverter(converter.out()), "creating a pixel converter");
  // No dithering and no palette, so colours convert exactly to 8 bits a channel.
  check(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                              WICBitmapPaletteTypeCustom),
        "converting the pixels");
  const std::size_t stride = std::size_t{picture.width} * 4;
  std::vector<std::uint8_t> bgra(stride * picture.height);
  check(converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(bgra.size()), bgra.data()),
        "reading the pixels");
  // From WIC's BGRA to the interface's RGBA.
  swapRedAndBlue(bgra, 4);
  // Alpha is decided by the file's own format, not by the converted one, which always has a fourth
  // byte.
  if (hasAlpha(format)) {
    picture.colour = PngPicture::Colour::Rgba;
    picture.samples = std::move(bgra);
    return;
  }
  picture.colour = PngPicture::Colour::Rgb;
  picture.samples.resize(std::size_t{picture.width} * picture.height * 3);
  // Keeps the first 3 bytes of each 4, dropping alpha.
  for (std::size_t pixel = 0, count = std::size_t{picture.width} * picture.height; pixel < count; ++pixel)
    std::copy_n(bgra.begin() + static_cast<std::ptrdiff_t>(pixel * 4), 3,
                picture.samples.begin() + static_cast<std::ptrdiff_t>(pixel * 3));
}

bool hasPngSignature(const std::uint8_t* data, std::size_t size) {
  // The 8 bytes every PNG begins with.
  static const std::uint8_t signature[kSignatureSize] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= kSignatureSize && std::equal(signature, signature + kSignatureSize, data);
}

// Applies the pixel limit to the size the header chunk states, before WIC
// allocates anything for it. The header chunk comes first in every PNG.
void checkDeclaredSize(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels) {
  // 12 = the signature plus the header chunk's length field; the type sits at 12, the width at 16
  // and the height at 20, so 24 bytes are needed.
  const std::size_t header = kSignatureSize + 4;
  if (size < header + 4 + 8 || !std::equal(data + header, data + header + 4, "IHDR"))
    throw PngError("the PNG does not start with its header chunk");
  checkPixelLimit(bigEndian32(data + header + 4), bigEndian32(data + header + 8), maxPixels);
}

}  // namespace

// The most bytes of rows handed to the encoder at once.
constexpr std::size_t kStripBytes = std::size_t{1} << 20;

std::vector<std::uint8_t> encodePng(const PngPicture& picture, const PngRowSource& rows) {
  // Only the shape; rows are checked as they come, and picture.samples is never read.
  checkPictureShape(picture);
  // Declared before every Com, so COM stays initialised until all of them are released.
  ComApartment apartment;
  Com<IWICImagingFactory> factory;
  createFactory(factory);
  Com<IStream> stream;
  // A growable memory stream that frees its memory when released.
  check(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), "creating a memory stream");
  Com<IWICBitmapEncoder> encoder;
  check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()), "creating a PNG encoder");
  check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), "starting the PNG encoder");
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  check(encoder->CreateNewFrame(frame.out(), options.out()), "creating the picture");
  check(frame->Initialize(options.get()), "starting the picture");
  check(frame->SetSize(picture.width, picture.height), "setting the size");
  // The interface's red-first samples are swapped into these blue-first formats below.
  const WICPixelFormatGUID wanted = picture.colour == PngPicture::Colour::Indexed ? GUID_WICPixelFormat8bppIndexed
                                    : picture.colour == PngPicture::Colour::Rgb   ? GUID_WICPixelFormat24bppBGR
                                                                                  : GUID_WICPixelFormat32bppBGRA;
  WICPixelFormatGUID format = wanted;
  // SetPixelFormat may change the format to the closest one the encoder takes; any change is
  // refused, since the strips below are laid out for the format asked for.
  check(frame->SetPixelFormat(&format), "setting the pixel format");
  if (!IsEqualGUID(format, wanted)) throw PngError("the imaging component cannot write this pixel format");
  // Set after the pixel format and before any pixels.
  if (picture.colour == PngPicture::Colour::Indexed) setPalette(factory.get(), frame.get(), picture);
  // The rows go to the encoder in strips of at most kStripBytes (at least
  // one row), so that memory follows a strip, not the picture.
  const std::size_t channels = samplesPerPixel(picture.colour);
  const std::size_t stride = std::size_t{picture.width} * channels;
  // Rgba 1000 wide: stride 4000, 1048576 / 4000 = 262 rows a strip; a stride over 1 MiB still gets
  // one row, and a short picture is never given more rows than it has.
  const std::size_t stripRows = std::min<std::size_t>(picture.height, std::max<std::size_t>(1, kStripBytes / stride));
  std::vector<std::uint8_t> strip(stripRows * stride);
  for (std::size_t done = 0; done < picture.height;) {
    const std::size_t count = std::min<std::size_t>(stripRows, picture.height - done);
    for (std::size_t row = 0; row < count; ++row) {
      std::uint8_t* samples = strip.data() + row * stride;
      rows(samples);
      // Checked before WIC sees the row, so a bad index throws PngError before that strip is
      // written.
      if (picture.colour == PngPicture::Colour::Indexed) checkRowIndices(samples, stride, picture.palette.size());
    }
    // The swap covers the whole buffer, but only the first count rows are handed to WritePixels.
    if (channels > 1) swapRedAndBlue(strip, channels);
    check(frame->WritePixels(static_cast<UINT>(count), static_cast<UINT>(stride), static_cast<UINT>(count * stride),
                             strip.data()),
          "writing the pixels");
    done += count;
  }
  // The frame is committed before the encoder, and both before the stream is read.
  check(frame->Commit(), "finishing the picture");
  check(encoder->Commit(), "finishing the PNG");
  std::vector<std::uint8_t> png = streamBytes(stream.get());
  // Inserted into the finished bytes, because WIC does not write oFFs.
  if (picture.offset) insertOffsetChunk(png, *picture.offset);
  return png;
}

PngPicture decodePng(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, std::uint64_t maxBytes) {
  if (!hasPngSignature(data, size)) throw PngError("not a PNG file");
  // InitializeFromMemory takes a 32-bit size.
  if (size > 0xFFFFFFFFu) throw PngError("the PNG is too large");
  // Checks the declared size before WIC allocates anything for the picture.
  checkDeclaredSize(data, size, maxPixels);
  ComApartment apartment;
  Com<IWICImagingFactory> factory;
  createFactory(factory);
  Com<IWICStream> stream;
  check(factory->CreateStream(stream.out()), "creating a memory stream");
  // InitializeFromMemory takes a non-const pointer.
  check(stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size)), "reading the PNG");
  Com<IWICBitmapDecoder> decoder;
  // Microsoft's own decoders are preferred; metadata is read only if asked for.
  check(factory->CreateDecoderFromStream(stream.get(), &GUID_VendorMicrosoft, WICDecodeMetadataCacheOnDemand,
                                         decoder.out()),
        "reading the PNG");
  GUID container{};
  check(decoder->GetContainerFormat(&container), "reading the PNG");
  // The decoder is chosen by content, so another image format is refused here.
  if (!IsEqualGUID(container, GUID_ContainerFormatPng)) throw PngError("not a PNG file");
  Com<IWICBitmapFrameDecode> frame;
  // Only the first frame is read.
  check(decoder->GetFrame(0, frame.out()), "reading the picture");
  PngPicture picture;
  check(frame->GetSize(&picture.width, &picture.height), "reading the size");
  // The limit is applied again to the size WIC reports.
  checkPixelLimit(picture.width, picture.height, maxPixels);
  WICPixelFormatGUID format{};
  check(frame->GetPixelFormat(&format), "reading the pixel format");
  const unsigned bits = indexBits(format);
  // Colour is read as 4 bytes a pixel whatever the file holds.
  checkByteLimit(std::uint64_t{picture.width} * picture.height * (bits != 0 ? 1 : 4), maxBytes);
  if (bits != 0) {
    picture.colour = PngPicture::Colour::Indexed;
    readIndexed(factory.get(), frame.get(), bits, picture);
  } else {
    readColour(factory.get(), frame.get(), format, picture);
  }
  // Read from the raw bytes, because WIC does not expose this chunk.
  picture.offset = offsetChunk(data, size);
  return picture;
}

}  // namespace platform
