// arcimg's mapping of pictures onto an image's palette, the palette files it
// writes and reads, what it says of lost opaque index-0 pixels, and how the
// page draws them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arcimg/import_checks.h"
#include "arcimg/page.h"
#include "arcimg/palette_file.h"
#include "arcimg/remap.h"
#include "support/cases.h"

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// A palette of grey levels (entry i is i, i, i) with `changes` applied.
sti::Palette greys(const std::vector<std::pair<std::size_t, Rgb>>& changes = {}) {
  sti::Palette palette{};
  for (std::size_t i = 0; i < 256; ++i) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<std::uint8_t>(i);
  for (const auto& [entry, rgb] : changes) std::copy(rgb.begin(), rgb.end(), &palette[3 * entry]);
  return palette;
}

platform::PngPicture indexed(std::uint32_t width, std::vector<std::uint8_t> samples, std::vector<Rgb> palette,
                             std::vector<std::uint8_t> alpha = {}) {
  platform::PngPicture picture;
  picture.width = width;
  picture.height = static_cast<std::uint32_t>(samples.size() / width);
  picture.samples = std::move(samples);
  picture.palette = std::move(palette);
  picture.paletteAlpha = std::move(alpha);
  return picture;
}

// The image's palette in the remapping tests: it repeats red at 5 and 9 and
// holds green at 0 and 7.
sti::Palette redAndGreenTwice() {
  return greys({{5, {255, 0, 0}}, {9, {255, 0, 0}}, {0, {0, 255, 0}}, {7, {0, 255, 0}}});
}

// That palette's colours, as a picture's palette.
std::vector<Rgb> ownColours() {
  const sti::Palette palette = redAndGreenTwice();
  std::vector<Rgb> own(256);
  for (std::size_t i = 0; i < 256; ++i) own[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  return own;
}

struct RemapCase {
  int line;
  std::string name;
  platform::PngPicture picture;
  std::vector<std::uint8_t> expected;
};
CASES_PRINT_AS_THEIR_NAME(RemapCase)

const RemapCase kRemapCases[] = {
    // The image's own palette: indices as they are, repeated colours kept apart.
    {__LINE__, "own palette", indexed(4, {5, 9, 0, 7}, ownColours(), {0}), {5, 9, 0, 7}},
    // An editor's reduced palette: red, green, a transparent entry, grey 200.
    {__LINE__, "reduced", indexed(4, {0, 1, 2, 3}, {{255, 0, 0}, {0, 255, 0}, {1, 1, 1}, {200, 200, 200}}, {255, 255, 0}),
     {5, 7, 0, 200}},
    // Entries reordered so that red stands at 9: red keeps 9 there.
    {__LINE__, "reordered", indexed(3, {9, 3, 4}, std::vector<Rgb>(256, Rgb{255, 0, 0})), {9, 5, 5}},
};

class ArcimgRemapIndexed : public ::testing::TestWithParam<RemapCase> {};

TEST_P(ArcimgRemapIndexed, OwnIndexWhereItsColourMatchesElseTheFirstEntryFromOne) {
  const RemapCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  const img::Remapped remapped = img::remapOntoPalette(c.picture, redAndGreenTwice());
  ASSERT_FALSE(remapped.missing);
  EXPECT_EQ(remapped.frame.indices, c.expected);
  EXPECT_EQ(remapped.frame.width, c.picture.width);
}
INSTANTIATE_TEST_SUITE_P(Each, ArcimgRemapIndexed, ::testing::ValuesIn(kRemapCases), slftest::CaseName());

TEST(ArcimgRemap, RgbPicturesTakeTheFirstEntryFromOneAndEntryZeroLast) {
  const sti::Palette palette = redAndGreenTwice();

  // RGB and RGBA: the first entry from 1 on, entry 0 last; alpha 0 is index 0.
  platform::PngPicture rgba;
  rgba.width = 3;
  rgba.height = 1;
  rgba.colour = platform::PngPicture::Colour::Rgba;
  rgba.samples = {255, 0, 0, 255, 0, 255, 0, 128, 255, 0, 0, 0};
  const img::Remapped remapped = img::remapOntoPalette(rgba, palette);
  ASSERT_FALSE(remapped.missing);
  EXPECT_EQ(remapped.frame.indices, (std::vector<std::uint8_t>{5, 7, 0}));
}

TEST(ArcimgRemap, TheFirstPixelOfAColourThePaletteLacksIsNamed) {
  const sti::Palette palette = greys();
  const img::Remapped remapped =
      img::remapOntoPalette(indexed(2, {0, 0, 1, 0, 1, 1}, {{3, 3, 3}, {10, 20, 30}}), palette);
  ASSERT_TRUE(remapped.missing);
  EXPECT_EQ(remapped.missing->x, 0u);
  EXPECT_EQ(remapped.missing->y, 1u);
  EXPECT_EQ(remapped.missing->rgb, (Rgb{10, 20, 30}));
}

// A new image's palette from pictures with palettes of their own.
TEST(ArcimgRemap, ANewImagesPaletteGathersThePicturesColours) {
  // ImageMagick's reduced palettes: red alone, then blue and white (and an
  // unused entry). Entry 0 of the first is opaque: black goes before it.
  const platform::PngPicture first = indexed(2, {0, 0}, {{255, 0, 0}});
  const platform::PngPicture second = indexed(2, {0, 2}, {{0, 0, 255}, {9, 9, 9}, {255, 255, 255}, {255, 0, 0}});
  sti::Palette expected{};
  const std::vector<std::uint8_t> colours = {0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255};
  std::copy(colours.begin(), colours.end(), expected.begin());
  EXPECT_EQ(img::paletteOfPictures({&first, &second}), expected);

  // A picture as export writes it: its palette as it is.
  std::vector<Rgb> whole(256);
  for (std::size_t i = 0; i < 256; ++i) whole[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
  const platform::PngPicture exported = indexed(2, {0, 1}, whole, {0});
  EXPECT_EQ(img::paletteOfPictures({&exported, &first}), greys());
  // A transparent entry 0 stays where it is.
  const platform::PngPicture transparent = indexed(2, {0, 1}, {{7, 7, 7}, {255, 0, 0}}, {0});
  expected = sti::Palette{};
  const std::vector<std::uint8_t> kept = {7, 7, 7, 255, 0, 0};
  std::copy(kept.begin(), kept.end(), expected.begin());
  EXPECT_EQ(img::paletteOfPictures({&transparent}), expected);
}

TEST(ArcimgPaletteFile, GimpPalettesComeBackAndOthersAreRefused) {
  const sti::Palette palette = greys({{1, {255, 128, 7}}});
  const std::string text = img::gimpPalette(palette, "GUN01");
  EXPECT_EQ(text.substr(0, 66), "GIMP Palette\nName: GUN01\nColumns: 16\n#\n  0   0   0\tIndex 0\n255 128");
  EXPECT_EQ(img::readPaletteFile(std::vector<std::uint8_t>(text.begin(), text.end())), palette);
  EXPECT_EQ(img::paletteFileName("GUN01.STI"), "GUN01.gpl");

  // As GIMP writes one (CR LF, a comment, names with spaces), with fewer entries.
  const std::string gimp = "GIMP Palette\r\nName: mine\r\nColumns: 3\r\n# made by hand\r\n\r\n 10  20  30\tdark blue\r\n"
                           "255 255 255 Untitled\r\n";
  const sti::Palette read = img::readPaletteFile(std::vector<std::uint8_t>(gimp.begin(), gimp.end()));
  EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + 9),
            (std::vector<std::uint8_t>{10, 20, 30, 255, 255, 255, 0, 0, 0}));
}

std::string with257Colours() {
  std::string text = "GIMP Palette\n";
  for (int i = 0; i < 257; ++i) text += "1 2 3\n";
  return text;
}

struct RefusedPaletteFile {
  int line;
  std::string name;
  std::string bytes;
  std::string message;  // how the message starts
};
CASES_PRINT_AS_THEIR_NAME(RefusedPaletteFile)

const RefusedPaletteFile kRefusedPaletteFiles[] = {
    {__LINE__, "another palette format", "JASC-PAL\n0100\n", "neither an 8-bit STI image nor a GIMP palette"},
    {__LINE__, "no colours", "GIMP Palette\nName: x\n", "no colours"},
    {__LINE__, "two channels", "GIMP Palette\n1 2\n", "line 2: expected red, green and blue from 0 to 255"},
    {__LINE__, "a channel past 255", "GIMP Palette\n1 2 256\n", "line 2: expected red, green and blue from 0 to 255"},
    {__LINE__, "a letter after a channel", "GIMP Palette\n1 2 3x\n", "line 2: expected red, green and blue from 0 to 255"},
    {__LINE__, "257 colours", with257Colours(), "more than 256 colours"},
    {__LINE__, "a damaged image", "STCI", "damaged image: "},
};

class ArcimgRefusedPaletteFiles : public ::testing::TestWithParam<RefusedPaletteFile> {};

TEST_P(ArcimgRefusedPaletteFiles, SayWhatIsWrong) {
  const RefusedPaletteFile& c = GetParam();
  SCOPED_CASE_TRACE(c);
  try {
    img::readPaletteFile(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
    ADD_FAILURE() << "accepted";
  } catch (const img::Error& error) {
    EXPECT_EQ(error.message.substr(0, c.message.size()), c.message);
  }
}
INSTANTIATE_TEST_SUITE_P(Each, ArcimgRefusedPaletteFiles, ::testing::ValuesIn(kRefusedPaletteFiles), slftest::CaseName());

TEST(ArcimgOpaqueZeros, LostOnesAreCountedOnlyForEditedFrames) {
  sti::Frame frame{3, 2, {0, 4, 0, 0, 0, 5}};
  sti::SubImagePlan plan;
  plan.header.width = 3;
  plan.header.height = 2;
  plan.opaqueZeros = {{0, 1}, {2, 2}};  // pixels 0, 2 and 3
  plan.digest = sti::pixelDigest(frame);
  EXPECT_EQ(sti::lostOpaqueZeros(plan, frame), 0u);
  frame.indices[5] = 6;  // edited elsewhere
  EXPECT_EQ(sti::lostOpaqueZeros(plan, frame), 0u);
  frame.indices[2] = 6;  // painted over one
  EXPECT_EQ(sti::lostOpaqueZeros(plan, frame), 1u);
  frame = sti::Frame{2, 3, {0, 4, 0, 0, 0, 5}};  // the same pixels, another size
  EXPECT_EQ(sti::lostOpaqueZeros(plan, frame), 3u);
}

// Runs of opaque zeros that cross a row's end become one rectangle per row,
// drawn over the picture in palette colour 0.
TEST(ArcimgPage, OpaqueZerosAreDrawnInColourZero) {
  img::PageImage image;
  image.name = "a.sti";
  image.colourZero = "#102030";
  image.subImages = {{"a.png", 4, 3, 0, 0, {{1, 1}, {3, 6}}}};
  const std::string page = img::renderPage({image});
  EXPECT_NE(page.find("<svg viewBox=\"0 0 4 3\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\" "
                      "style=\"left: 0px; top: 0px; width: 32px; height: 24px\"><path fill=\"#102030\" "
                      "d=\"M1 0h1v1h-1zM3 0h1v1h-1zM0 1h4v1h-4zM0 2h1v1h-1z\"/></svg>"),
            std::string::npos)
      << page;
}

}  // namespace
