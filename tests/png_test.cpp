// The PNG codec, the same tests for libpng and for WIC (under wine): indexed
// pictures keep their palette order, indices and transparency entries; RGB
// and RGBA round trip; other PNGs (low bit depths, grey, 16-bit samples,
// interlaced, a transparent colour) come out as the interface promises; a
// damaged or oversized PNG is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/png.h"
#include "support/cases.h"

namespace {

using platform::PngPicture;
using Colour = PngPicture::Colour;

// Small PNGs written by hand (chunk by chunk), each the only one of its kind here.
const std::string kPalette2Bit = std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00\x02\x02\x03\x00\x00\x00\xe0\x1a\x8e\x89\x00\x00\x00\x0c\x50\x4c\x54\x45\x0a\x14\x1e\x28\x32\x3c\x46\x50\x5a\x64\x6e\x78\xc6\x48\x77\xdf\x00\x00\x00\x02\x74\x52\x4e\x53\x00\x80\x9b\x2b\x4e\x18\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x90\x60\x78\x02\x00\x01\x30\x00\xfd\x56\xcd\x1c\x73\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 107);
// Each constant passes its byte count because the bytes hold zero bytes; a std::string built from
// the pointer alone would stop at the first zero.
const std::string kGrey1Bit = std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x09\x00\x00\x00\x01\x01\x00\x00\x00\x00\x24\xb9\xb9\xd0\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x58\xd5\x00\x00\x01\xd7\x01\x2b\x6c\x54\x10\xb2\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 68);
const std::string kRgb16Bit = std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x10\x02\x00\x00\x00\x2b\xd0\x34\x9e\x00\x00\x00\x15\x49\x44\x41\x54\x78\x9c\x63\x10\x32\x09\xab\x98\xb5\xe7\xff\x7f\x06\xc6\x06\x06\x00\x20\xa1\x04\xea\xc5\xec\xe5\x83\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 78);
const std::string kGreyAlpha = std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x04\x00\x00\x00\x5e\x2b\xb7\x01\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\x70\xf8\xdf\xc0\x00\x00\x05\x02\x01\xc0\x7c\x81\x16\x3b\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 70);
const std::string kRgbKeyed = std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x06\x74\x52\x4e\x53\x00\x01\x00\x02\x00\x03\xc9\x4b\xab\xf5\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\xe0\xe4\xe4\x64\x64\x62\x06\x00\x00\x98\x00\x22\xd3\x78\xc1\xe2\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 90);
const std::string kInterlaced = std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00\x03\x08\x03\x00\x00\x01\x16\xf1\x75\x1b\x00\x00\x00\x1b\x50\x4c\x54\x45\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x84\x9b\x73\x4f\x00\x00\x00\x17\x49\x44\x41\x54\x78\x9c\x63\x60\x60\x60\x62\x60\xe3\x60\x60\x64\x60\x67\x60\x66\x61\x05\x00\x00\xeb\x00\x25\xfa\x77\xf8\x65\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 119);
const std::string kIndexPastPalette = std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x03\x00\x00\x00\xc3\xfc\x8f\xb8\x00\x00\x00\x06\x50\x4c\x54\x45\x0a\x14\x1e\x28\x32\x3c\xd5\x1b\xb4\xe9\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x60\x05\x00\x00\x08\x00\x06\x7a\x51\xd1\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 86);
const std::string kHuge = std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x03\x00\x00\x00\x9f\x8c\xfb\xfa\x00\x00\x00\x1b\x50\x4c\x54\x45\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x84\x9b\x73\x4f\x00\x00\x00\x08\x49\x44\x41\x54\x78\x9c\x03\x00\x00\x00\x00\x01\x48\x06\x89\xd2\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 104);

// The default limit is 1u << 20 = 1048576 pixels, far above every small picture here; the oversize
// test passes its own tighter limits.
PngPicture decode(const std::string& bytes, std::uint64_t maxPixels = 1u << 20) {
  return platform::decodePng(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), maxPixels);
}

// Encodes and decodes with the same 1048576-pixel limit, so a picture larger than that would be
// refused on the way back even if it encoded.
PngPicture roundTrip(const PngPicture& picture) {
  const std::vector<std::uint8_t> bytes = platform::encodePng(picture);
  return platform::decodePng(bytes.data(), bytes.size(), 1u << 20);
}

// Each check is an EXPECT, not an ASSERT, so every field that differs is reported and not just the
// first; offset is compared too, so its absence must survive a round trip.
void expectSame(const PngPicture& actual, const PngPicture& expected) {
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_EQ(actual.colour, expected.colour);
  EXPECT_EQ(actual.samples, expected.samples);
  EXPECT_EQ(actual.palette, expected.palette);
  EXPECT_EQ(actual.paletteAlpha, expected.paletteAlpha);
  EXPECT_EQ(actual.offset, expected.offset);
}

// A game palette: 256 colours in an order of their own, with repeats.
PngPicture indexedPicture() {
  PngPicture picture;
  picture.width = 16;
  picture.height = 17;
  picture.colour = Colour::Indexed;
  for (unsigned i = 0; i < 256; ++i) {
    const auto shade = static_cast<std::uint8_t>(i < 200 ? 255 - i : 7);  // the last 56 all alike
    // Green is i * 13 cut to a byte, so it wraps: i = 20 gives 260, stored as 4. Blue is i ^ 0x5A,
    // which gives each i a different blue.
    picture.palette.push_back({shade, static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(i ^ 0x5A)});
  }
  // The 16 * 17 = 272 samples step by 7 modulo 256; since 7 and 256 share no factor, the first 256
  // samples hit every index 0 to 255 once (i = 37 gives 259 % 256 = 3). Cutting the palette below
  // 256 therefore always leaves some sample pointing past it.
  for (unsigned i = 0; i < picture.width * picture.height; ++i) picture.samples.push_back(static_cast<std::uint8_t>((i * 7) % 256));
  // Only entry 0 gets an alpha value; in PNG, entries past the end of the transparency list count
  // as fully opaque.
  picture.paletteAlpha = {0};
  return picture;
}

TEST(Png, IndexedKeepsPaletteOrderIndicesTransparencyAndOffset) {
  PngPicture picture = indexedPicture();
  expectSame(roundTrip(picture), picture);
  // A negative x and a y above 65535 check that the offset keeps its sign and its full width.
  picture.offset = std::make_pair(-3, 70000);
  picture.paletteAlpha = {0, 255, 128};
  expectSame(roundTrip(picture), picture);
  // Clearing both shows that a picture with no transparency list and no offset comes back without
  // them, not with empty or zero ones.
  picture.paletteAlpha.clear();
  picture.offset.reset();
  expectSame(roundTrip(picture), picture);
}

TEST(Png, RgbAndRgbaRoundTrip) {
  for (Colour colour : {Colour::Rgb, Colour::Rgba}) {
    PngPicture picture;
    picture.width = 5;
    picture.height = 3;
    picture.colour = colour;
    const unsigned channels = colour == Colour::Rgb ? 3 : 4;
    // 45 samples for RGB and 60 for RGBA; i * 17 + 3 wraps past 255 (i = 15 gives 258, stored as
    // 2), so the values are spread across the byte range.
    for (unsigned i = 0; i < 5 * 3 * channels; ++i) picture.samples.push_back(static_cast<std::uint8_t>(i * 17 + 3));
    expectSame(roundTrip(picture), picture);
  }
}

// Rows taken one at a time from a source: a picture of several strips (WIC
// takes 1 MiB of rows at a time; the last strip here is short) comes out as
// its rows were given, and a row with an index past the palette is refused
// when it comes.
TEST(Png, RowsFromASourceMakeThePicture) {
  PngPicture picture;
  picture.width = 1000;
  picture.height = 800;
  picture.colour = Colour::Rgb;
  // 1000 * 800 * 3 = 2,400,000 samples, which is enough to span several of the codec's row strips.
  for (unsigned i = 0; i < 1000 * 800 * 3; ++i) picture.samples.push_back(static_cast<std::uint8_t>(i * 31 / 7));
  // The header keeps every field but the samples, so the encoder has to pull each row from the
  // callback.
  PngPicture header = picture;
  header.samples.clear();
  const std::uint8_t* next = picture.samples.data();
  const std::vector<std::uint8_t> bytes = platform::encodePng(header, [&](std::uint8_t* row) {
    // Each row is width * 3 = 3000 bytes; next moves on by one row per call.
    std::copy_n(next, 3000, row);
    next += 3000;
  });
  // Reaching exactly the end of the samples shows the callback was called once for each of the 800
  // rows and never again.
  EXPECT_EQ(next, picture.samples.data() + picture.samples.size());
  expectSame(platform::decodePng(bytes.data(), bytes.size(), 1u << 20), picture);

  PngPicture indexed = indexedPicture();
  // With 100 colours, 99 is the last valid index and 100 is the first invalid one.
  indexed.palette.resize(100);
  indexed.samples.clear();
  unsigned rowsGiven = 0;
  EXPECT_THROW(platform::encodePng(indexed,
                                   [&](std::uint8_t* row) {
                                     // Rows 0 to 2 are filled with 99; row 3, the fourth call, is
                                     // filled with 100.
                                     std::fill_n(row, indexed.width, static_cast<std::uint8_t>(rowsGiven == 3 ? 100 : 99));
                                     ++rowsGiven;
                                   }),
               platform::PngError);
  // Four calls and no more shows the bad row is refused as soon as it arrives, not after every row
  // has been gathered.
  EXPECT_EQ(rowsGiven, 4u);
}

// One expected decoding per case: line and name identify it in failure output, and paletteSize is
// 0 for the kinds that decode to Rgb or Rgba.
struct OtherKind {
  int line;
  std::string name;
  std::string file;
  std::uint32_t width, height;
  Colour colour;
  std::vector<std::uint8_t> samples;
  std::vector<std::uint8_t> paletteAlpha;
  std::size_t paletteSize;
};
CASES_PRINT_AS_THEIR_NAME(OtherKind)

const OtherKind kOtherKinds[] = {
    {__LINE__, "2-bit palette", kPalette2Bit, 3, 2, Colour::Indexed, {0, 1, 2, 3, 2, 1}, {0, 128}, 4},
    {__LINE__, "interlaced palette", kInterlaced, 3, 3, Colour::Indexed, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, 9},
    {__LINE__, "1-bit grey", kGrey1Bit, 9, 1, Colour::Rgb,
     {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}, {}, 0},
    {__LINE__, "16-bit RGB", kRgb16Bit, 2, 1, Colour::Rgb, {0x12, 0x56, 0x9A, 0xFF, 0x00, 0x80}, {}, 0},
    {__LINE__, "grey and alpha", kGreyAlpha, 2, 1, Colour::Rgba, {64, 64, 64, 255, 128, 128, 128, 0}, {}, 0},
    {__LINE__, "RGB with a transparent colour", kRgbKeyed, 2, 1, Colour::Rgba, {9, 9, 9, 255, 1, 2, 3, 0}, {}, 0},
};

class PngOtherKinds : public ::testing::TestWithParam<OtherKind> {};

TEST_P(PngOtherKinds, DecodeAsPromised) {
  const OtherKind& c = GetParam();
  SCOPED_CASE_TRACE(c);
  PngPicture picture;
  try {
    picture = decode(c.file);
  } catch (const platform::PngError& error) {
    FAIL() << error.what();
  }
  EXPECT_EQ(picture.width, c.width);
  EXPECT_EQ(picture.height, c.height);
  EXPECT_EQ(picture.colour, c.colour);
  EXPECT_EQ(picture.samples, c.samples);
  EXPECT_EQ(picture.paletteAlpha, c.paletteAlpha);
  EXPECT_EQ(picture.palette.size(), c.paletteSize);
}
INSTANTIATE_TEST_SUITE_P(Each, PngOtherKinds, ::testing::ValuesIn(kOtherKinds), slftest::CaseName());

TEST(Png, APaletteOfLowBitDepthKeepsItsColours) {
  // A 2-bit picture can only use indices 0 to 3, so entry 3 is the last colour such a palette can
  // need.
  EXPECT_EQ(decode(kPalette2Bit).palette[3], (std::array<std::uint8_t, 3>{100, 110, 120}));
}

std::string goodPng() {
  // Built by the encoder under test, so the damaged cases below cut a file that this codec wrote
  // itself.
  const std::vector<std::uint8_t> encoded = platform::encodePng(indexedPicture());
  return std::string(encoded.begin(), encoded.end());
}

// The pixels' zlib stream with a header no zlib stream has.
std::string badZlibPng() {
  std::string file = goodPng();
  // find returns the first "IDAT"; adding 4 skips the chunk type and lands on the first two data
  // bytes, which are the zlib header.
  const std::size_t pixels = file.find("IDAT") + 4;
  // 0xFF 0xFF fails the zlib header check: 0xFFFF = 65535, and 65535 % 31 = 1, not 0. Its
  // compression method of 15 is not deflate's 8 either.
  file[pixels] = '\xFF';
  file[pixels + 1] = '\xFF';
  return file;
}

// Made when the case runs, by the codec under test.
struct DamagedPng {
  int line;
  std::string name;
  // A function, not bytes, so each case is made only when it runs.
  std::string (*file)();
};
CASES_PRINT_AS_THEIR_NAME(DamagedPng)

const DamagedPng kDamagedPngs[] = {
    {__LINE__, "empty", [] { return std::string(); }},
    {__LINE__, "not a PNG", [] { return std::string("GIF89a and more bytes"); }},
    {__LINE__, "only the signature", [] { return goodPng().substr(0, 8); }},
    {__LINE__, "cut in the palette", [] { return goodPng().substr(0, 100); }},
    {__LINE__, "cut in the pixels", [] { return goodPng().substr(0, goodPng().size() - 20); }},
    {__LINE__, "pixels not compressed as PNG compresses", badZlibPng},
    {__LINE__, "an index past a palette of two", [] { return kIndexPastPalette; }},
};

class PngDamaged : public ::testing::TestWithParam<DamagedPng> {};

TEST_P(PngDamaged, IsRefused) {
  const DamagedPng& c = GetParam();
  SCOPED_CASE_TRACE(c);
  // The call to c.file() happens inside EXPECT_THROW, so an exception while building the case
  // would also be counted against the decoder.
  EXPECT_THROW(decode(c.file()), platform::PngError);
}
INSTANTIATE_TEST_SUITE_P(Each, PngDamaged, ::testing::ValuesIn(kDamagedPngs), slftest::CaseName());

TEST(Png, OversizedPngsAreRefused) {
  try {
    // With a 1,000,000-pixel limit, 100000 * 100000 = 10^10 pixels is over by a factor of 10^4.
    // The message check below pins down the exact wording.
    decode(kHuge, 1000000);
    // ADD_FAILURE, unlike FAIL, does not return, so the interlaced check below still runs.
    ADD_FAILURE() << "accepted";
  } catch (const platform::PngError& error) {
    EXPECT_EQ(std::string(error.what()), "100000 x 100000 pixels are more than the 1000000 allowed");
  }
  // The table gives kInterlaced as 3 x 3 = 9 pixels, one more than the limit of 8, so the limit
  // counts width times height for interlaced pictures too.
  EXPECT_THROW(decode(kInterlaced, 8), platform::PngError);
}

struct UnwritablePicture {
  int line;
  std::string name;
  PngPicture (*picture)();
};
CASES_PRINT_AS_THEIR_NAME(UnwritablePicture)

const UnwritablePicture kUnwritablePictures[] = {
    {__LINE__, "an index past the palette",
     [] {
       PngPicture picture = indexedPicture();
       // Samples use every index up to 255, so indices 100 to 255 point past this palette.
       picture.palette.resize(100);
       return picture;
     }},
    {__LINE__, "fewer samples than pixels",
     [] {
       PngPicture picture = indexedPicture();
       // 271 samples for 16 * 17 = 272 pixels.
       picture.samples.pop_back();
       return picture;
     }},
    {__LINE__, "no pixels", [] { return PngPicture(); }},
    {__LINE__, "more alpha entries than colours",
     [] {
       PngPicture picture = indexedPicture();
       // 251 alpha entries against 250 colours: one entry has no colour to apply to.
       picture.palette.resize(250);
       picture.paletteAlpha.assign(251, 0);
       return picture;
     }},
};

class PngUnwritable : public ::testing::TestWithParam<UnwritablePicture> {};

TEST_P(PngUnwritable, IsRefused) {
  const UnwritablePicture& c = GetParam();
  SCOPED_CASE_TRACE(c);
  // c.picture() is built fresh for each run, so one case's changes cannot leak into another.
  EXPECT_THROW(platform::encodePng(c.picture()), platform::PngError);
}
INSTANTIATE_TEST_SUITE_P(Each, PngUnwritable, ::testing::ValuesIn(kUnwritablePictures), slftest::CaseName());

}  // namespace
