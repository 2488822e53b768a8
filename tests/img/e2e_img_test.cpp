// arcimg as built, on real files: export and import give back every image
// byte for byte; what the PNG files and the sidecar hold; edits; the
// refusals and their messages; images from an archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/png.h"
#include "sti/sti.h"
#include "run_img.h"
#include "support/cases.h"
#include "support/process.h"
#include "support/slf_writer.h"
#include "support/sti_writer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using slftest::readFile;
using slftest::writeFile;

using imgtest::runImg;
using imgtest::withLineFeeds;

// Copies each char of the string into a byte vector, because `decodePng` and `sti::parse` take a
// pointer and a size rather than a `std::string`.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// Reads the whole file into memory and decodes it in one call, passing `1u << 24` as the third
// argument of `decodePng`.
platform::PngPicture readPng(const std::string& path) {
  const std::vector<std::uint8_t> bytes = bytesOf(readFile(path));
  return platform::decodePng(bytes.data(), bytes.size(), 1u << 24);
}

// Writes a picture back as a PNG file through `writeFile`, so a test can replace an exported
// picture with an edited one before it runs import.
void writePng(const std::string& path, const platform::PngPicture& picture) {
  const std::vector<std::uint8_t> bytes = platform::encodePng(picture);
  writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Every file below `root`, relative, sorted, one a line.
std::string filesBelow(const std::string& root) { return slftest::listTree(root); }

// `line` is filled with `__LINE__` where each case is pushed. `name` is both the image's file stem
// and the test name. `bytes` is the whole STI file that must come back unchanged.
struct RoundTripCase {
  int line;
  std::string name;
  std::string bytes;
};
CASES_PRINT_AS_THEIR_NAME(RoundTripCase)

// Images laid out as the game lays them out, and as other encoders do.
std::vector<RoundTripCase> roundTripCases() {
  std::vector<RoundTripCase> cases;
  // The first two cases are the stock samples. The rest vary only how the same sample sub-images
  // are laid out.
  cases.push_back({__LINE__, "sample8", stitest::sampleSti8()});
  cases.push_back({__LINE__, "sample16", stitest::sampleSti16()});
  // Builds an image with app data and every sample sub-image. It uses the given run style,
  // reverses the order of the data if asked, and puts `between` and `trailing` bytes into the
  // layout. A byte-for-byte round trip of each case therefore requires arcimg to keep these layout
  // choices, not only the pixels.
  const auto styled = [](stitest::RunStyle style, bool reverse, std::string between, std::string trailing) {
    stitest::StiWriter writer;
    writer.withAppData().runStyle(style).reverseDataOrder(reverse).between(std::move(between)).trailing(std::move(trailing));
    for (stitest::SubImage& image : stitest::sampleSubImages()) writer.add(std::move(image));
    return writer.build();
  };
  // Literal runs are capped at 50 and transparent runs at 3. This splits runs that could be
  // longer, so the exact run boundaries must survive export and import.
  stitest::RunStyle split;
  split.maxLiteral = 50;
  split.maxTransparent = 3;
  cases.push_back({__LINE__, "short-runs", styled(split, false, "", "")});
  stitest::RunStyle halved;
  halved.halveTransparent = true;
  halved.leadingEmptyRun = true;
  cases.push_back({__LINE__, "halved-runs", styled(halved, true, "", "")});
  // The length 3 is passed explicitly because the third byte is a NUL. Without it the constructor
  // would stop at the NUL and give a two-byte string.
  cases.push_back({__LINE__, "gaps-and-tail", styled({}, true, std::string("\x01\x02\x00", 3), "tail")});
  // Built without `withAppData`, so this case also covers an image with a single sub-image and no
  // app data.
  stitest::StiWriter one;
  one.add(stitest::sampleSubImages().front());
  cases.push_back({__LINE__, "one-sub-image", one.build()});
  return cases;
}

class ArcimgRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Exports into `out`, imports the sidecar from there into `back.sti`, and compares `back.sti` with
// the original bytes.
TEST_P(ArcimgRoundTrip, ExportThenImportGivesBackTheImageByteForByte) {
  const RoundTripCase& item = GetParam();
  SCOPED_CASE_TRACE(item);
  slftest::TempDir dir;
  const std::string image = dir / (item.name + ".sti");
  writeFile(image, item.bytes);
  const slftest::ProcessResult exported = runImg({"export", "-d", dir / "out", image});
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  // Without `-v`, export prints nothing on stdout.
  EXPECT_EQ(exported.out, "");
  // `-o` comes after the sidecar here, so option order is exercised as well.
  const slftest::ProcessResult imported = runImg({"import", dir / ("out/" + item.name + ".sti.json"), "-o", dir / "back.sti"});
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  // `EXPECT_TRUE` with `==` is used instead of `EXPECT_EQ`, so a failure does not print both
  // binary images in full.
  EXPECT_TRUE(readFile(dir / "back.sti") == item.bytes);
}
// `slftest::CaseName()` names each instantiated test after the case.
INSTANTIATE_TEST_SUITE_P(EachLayout, ArcimgRoundTrip, ::testing::ValuesIn(roundTripCases()), slftest::CaseName());

// The files of an 8-bit image of five sub-images, the fifth of width zero;
// the PNG files hold the whole palette, index 0 transparent, the indices and
// the offsets; the palette goes beside them as a GIMP palette.
TEST(ArcimgExport, IndexedPngFilesHoldThePaletteAndTheIndicesExactly) {
  slftest::TempDir dir;
  writeFile(dir / "Guy.STI", stitest::sampleSti8());
  // With `-v` each file written is listed on stdout in the order export writes it. That order puts
  // `Guy.gpl` before `Guy.STI.json`, unlike the sorted listing below.
  const slftest::ProcessResult exported = runImg({"export", "-v", "Guy.STI"}, dir.path());
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  EXPECT_EQ(exported.out,
            "Guy-000.png\nGuy-001.png\nGuy-002.png\nGuy-003.png\nGuy.gpl\nGuy.STI.json\nindex.html\n");
  // `listTree` sorts by bytes: uppercase `STI` (0x53) sorts before lowercase `gpl` (0x67), and the
  // source image `Guy.STI` appears too.
  EXPECT_EQ(filesBelow(dir.path()),
            "Guy-000.png\nGuy-001.png\nGuy-002.png\nGuy-003.png\nGuy.STI\nGuy.STI.json\nGuy.gpl\nindex.html\n");

  const std::vector<stitest::SubImage> subImages = stitest::sampleSubImages();
  const std::array<std::uint8_t, 768> palette = stitest::samplePalette();
  // Only four pictures are read. The fifth sub-image has width zero, so no PNG is written for it,
  // and its sidecar entry has `"file":null` (checked further down).
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const platform::PngPicture picture = readPng(dir / ("Guy-00" + std::to_string(i) + ".png"));
    EXPECT_EQ(picture.colour, platform::PngPicture::Colour::Indexed);
    EXPECT_EQ(picture.width, subImages[i].width);
    EXPECT_EQ(picture.height, subImages[i].height);
    EXPECT_EQ(picture.samples, subImages[i].indices);
    // The PNG palette always has 256 entries, even where the image uses fewer colours.
    ASSERT_EQ(picture.palette.size(), 256u);
    for (std::size_t entry = 0; entry < 256; ++entry) {
      EXPECT_EQ(picture.palette[entry][0], palette[3 * entry]);
      EXPECT_EQ(picture.palette[entry][2], palette[3 * entry + 2]);
    }
    // A PNG transparency list holding one 0 makes only index 0 transparent. Under the PNG rules,
    // entries past the list's end are opaque.
    EXPECT_EQ(picture.paletteAlpha, std::vector<std::uint8_t>{0});
    // Each sub-image's x and y are carried in the picture's oFFs offset, widened to 32 bits.
    EXPECT_EQ(picture.offset, std::make_pair(std::int32_t{subImages[i].x}, std::int32_t{subImages[i].y}));
  }
  const std::string gpl = readFile(dir / "Guy.gpl");
  // `rfind(text, 0) == 0` checks only that the file starts with `text`: the GIMP header, then one
  // row per palette index.
  EXPECT_EQ(gpl.rfind("GIMP Palette\nName: Guy\nColumns: 16\n#\n  0  40 255\tIndex 0\n  1  47 254\tIndex 1\n", 0), 0u)
      << gpl;
  EXPECT_NE(gpl.find("\n255  33   0\tIndex 255\n"), std::string::npos) << gpl;
  const std::string sidecar = readFile(dir / "Guy.STI.json");
  EXPECT_NE(sidecar.find("\"image\": \"Guy.STI\""), std::string::npos) << sidecar;
  // The zero-width sub-image keeps its height, 2, in the sidecar even though it has no picture.
  EXPECT_NE(sidecar.find("{\"file\":null,\"width\":0,\"height\":2,"), std::string::npos) << sidecar;
  EXPECT_NE(sidecar.find("\"x\":-3,\"y\":-5,"), std::string::npos) << sidecar;
  EXPECT_NE(sidecar.find("\"opaqueZeros\":[[14,1]]"), std::string::npos) << sidecar;
  EXPECT_NE(sidecar.find("\"numberOfFrames\":3"), std::string::npos) << sidecar;
}

// Checks the 16-bit-to-RGB widening. 0xF800 is red 31: 11111 becomes 11111000 | 111 = 255, with
// green and blue 0. 0xFFFF gives 255 in every channel.
TEST(ArcimgExport, RgbPngWidensEachChannelByRepeatingItsHighBits) {
  slftest::TempDir dir;
  // One row of three pixels, so the RGB samples below are three triples in order.
  writeFile(dir / "title.sti", stitest::sti16(3, 1, {0xFFFF, 0xF800, 0x0841}));
  ASSERT_EQ(runImg({"export", "title.sti"}, dir.path()).exitStatus, 0);
  // An image of one sub-image exports its picture as `title.png`, with no `-000` number.
  const platform::PngPicture picture = readPng(dir / "title.png");
  EXPECT_EQ(picture.colour, platform::PngPicture::Colour::Rgb);
  // 0x0841: red 1 (00001 -> 00001000 | 000 = 0x08), green 2 (000010 -> 0x08), blue 1 (0x08).
  EXPECT_EQ(picture.samples, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 8, 8, 8}));
}

// An edited pixel is encoded as the game does; the sub-images not edited
// keep their stored bytes, and so does a changed picture's opaque zero.
TEST(ArcimgImport, AnEditedPixelIsTakenAndTheRestStays) {
  slftest::TempDir dir;
  writeFile(dir / "guy.sti", stitest::sampleSti8());
  ASSERT_EQ(runImg({"export", "guy.sti"}, dir.path()).exitStatus, 0);
  // `guy-003.png` is the fourth sub-image, the wide one. Only it is edited.
  platform::PngPicture picture = readPng(dir / "guy-003.png");
  picture.samples[0] = 0;  // the first pixel of the wide sub-image becomes transparent
  writePng(dir / "guy-003.png", picture);
  // `-f` lets import replace `guy.sti`: the image is written beside the sidecar under the name the
  // sidecar holds, where the original already lies.
  const slftest::ProcessResult imported = runImg({"import", "-f", "guy.sti.json"}, dir.path());
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;

  const std::vector<std::uint8_t> original = bytesOf(stitest::sampleSti8());
  const std::vector<std::uint8_t> edited = bytesOf(readFile(dir / "guy.sti"));
  // `split` parts each image into decoded frames and a blueprint of headers, opaque zeros and app
  // data, so pixels and stored layout can be compared separately.
  const sti::Split before = sti::split(sti::parse(original.data(), original.size()));
  const sti::Split after = sti::split(sti::parse(edited.data(), edited.size()));
  ASSERT_EQ(after.frames.size(), before.frames.size());
  // Frames 0 to 2 must be unchanged, because only the fourth picture was touched.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(after.frames[i], before.frames[i]);
  EXPECT_EQ(after.frames[3].indices, picture.samples);
  // Sub-image 0 still has its opaque zeros from the original bytes, although the edited PNG gives
  // no way to tell them apart.
  EXPECT_EQ(after.blueprint.subImages[0].opaqueZeros, before.blueprint.subImages[0].opaqueZeros);
  EXPECT_EQ(after.blueprint.subImages[3].header.x, 10);
  // App data is not in the pictures, so it must come from the sidecar unchanged.
  EXPECT_EQ(after.blueprint.appData, before.blueprint.appData);
}

TEST(ArcimgImport, PalettesAndRgbPicturesAreCheckedAndRemapped) {
  slftest::TempDir dir;
  writeFile(dir / "guy.sti", stitest::sampleSti8());
  ASSERT_EQ(runImg({"export", "guy.sti"}, dir.path()).exitStatus, 0);
  const platform::PngPicture indexed = readPng(dir / "guy-001.png");

  // Another palette in the second PNG file: taken while its pixels' colours
  // are the image's; a colour the image lacks is named with its first pixel.
  platform::PngPicture recoloured = indexed;
  // Entry 200 is not used by any pixel. Import accepts the picture, and the result equals the
  // original image, so the changed entry does not reach the image's palette.
  recoloured.palette[200] = {1, 2, 3};  // no pixel uses it
  writePng(dir / "guy-001.png", recoloured);
  slftest::ProcessResult result = runImg({"import", "-o", "new.sti", "guy.sti.json"}, dir.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(readFile(dir / "new.sti") == stitest::sampleSti8());
  // Entry 7 is used, so its new colour is missing from the image's palette. The message names the
  // first pixel holding it, at x 2, y 0.
  recoloured.palette[7] = {1, 2, 3};  // the figure's outline
  writePng(dir / "guy-001.png", recoloured);
  // `-f` is needed because the previous import already wrote `new.sti`. The check after the
  // refusal shows that the failed import left that file untouched.
  result = runImg({"import", "-f", "-o", "new.sti", "guy.sti.json"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "arcimg: Colour not in the palette 'guy-001.png': #010203 at 2, 0\n"
            "Draw with the image's colours only: export writes them beside the pictures as NAME.gpl, a palette that "
            "image editors load.\n");
  EXPECT_TRUE(readFile(dir / "new.sti") == stitest::sampleSti8());

  // The same picture saved as RGBA by an editor: refused, then remapped.
  platform::PngPicture rgba = indexed;
  // Rebuilds the same picture as RGBA. Each index becomes its palette colour, with alpha 0 for
  // index 0 and 255 otherwise, as an editor might save it.
  rgba.colour = platform::PngPicture::Colour::Rgba;
  rgba.palette.clear();
  rgba.paletteAlpha.clear();
  rgba.samples.clear();
  for (std::uint8_t index : indexed.samples) {
    const auto& colour = indexed.palette[index];
    rgba.samples.insert(rgba.samples.end(), {colour[0], colour[1], colour[2], std::uint8_t(index == 0 ? 0 : 255)});
  }
  writePng(dir / "guy-001.png", rgba);
  // Removed so the next run, without `-f`, is refused for the RGBA picture and not for an existing
  // output.
  fs::remove(dir / "new.sti");
  result = runImg({"import", "-o", "new.sti", "guy.sti.json"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "arcimg: Not an indexed-colour picture 'guy-001.png'\n"
            "Keep it in indexed colour with the image's palette, or give --remap to map its colours onto the palette.\n");
  // `--remap` maps each RGBA colour back onto the palette. Every colour came from the palette, so
  // the same indices return and the image matches byte for byte.
  result = runImg({"import", "-o", "new.sti", "--remap", "guy.sti.json"}, dir.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(readFile(dir / "new.sti") == stitest::sampleSti8());

  // A colour the palette lacks is named with its first pixel.
  rgba.samples[4 * 9 + 0] ^= 1;  // pixel 9: x 3, y 1
  writePng(dir / "guy-001.png", rgba);
  result = runImg({"import", "-f", "-o", "new.sti", "--remap", "guy.sti.json"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err.rfind("arcimg: Colour not in the palette 'guy-001.png': #", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(" at 3, 1\n"), std::string::npos) << result.err;
}

// New images from PNG files: indexed ones with their oFFs offsets make an
// 8-bit image, one RGB picture a 16-bit one.
TEST(ArcimgImport, NewImagesFromPngFiles) {
  slftest::TempDir dir;
  platform::PngPicture first;
  first.width = 3;
  first.height = 2;
  // Index 255 sits in the last pixel, so indices across the whole range must go into the 8-bit
  // image unchanged.
  first.samples = {0, 1, 2, 3, 0, 255};
  first.palette.assign(256, {9, 9, 9});
  first.palette[1] = {255, 0, 0};
  // This oFFs offset becomes sub-image 0's x and y. `second` has no offset, and its header x comes
  // out 0.
  first.offset = std::make_pair(-7, 12);
  platform::PngPicture second = first;
  second.offset.reset();
  second.samples = {5, 5, 5, 5, 5, 5};
  writePng(dir / "a.png", first);
  writePng(dir / "b.png", second);
  slftest::ProcessResult result = runImg({"import", "-o", "new.sti", "a.png", "b.png"}, dir.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::vector<std::uint8_t> bytes = bytesOf(readFile(dir / "new.sti"));
  const sti::Split split = sti::split(sti::parse(bytes.data(), bytes.size()));
  ASSERT_EQ(split.frames.size(), 2u);
  EXPECT_EQ(split.frames[0].indices, first.samples);
  EXPECT_EQ(split.frames[1].indices, second.samples);
  EXPECT_EQ(split.blueprint.subImages[0].header.x, -7);
  EXPECT_EQ(split.blueprint.subImages[0].header.y, 12);
  EXPECT_EQ(split.blueprint.subImages[1].header.x, 0);
  // The blueprint palette is flat, three bytes per entry, so `[3]` is entry 1's red: the 255 set
  // above.
  EXPECT_EQ(split.blueprint.palette[3], 255);

  platform::PngPicture rgb;
  rgb.width = 2;
  rgb.height = 1;
  rgb.colour = platform::PngPicture::Colour::Rgb;
  // The second pixel becomes 0x0861. Red 8 >> 3 = 1, green 12 >> 2 = 3, blue 15 >> 3 = 1, so (1 <<
  // 11) | (3 << 5) | 1 = 0x0861.
  rgb.samples = {255, 255, 255, 8, 12, 15};
  writePng(dir / "c.png", rgb);
  result = runImg({"import", "-o", "rgb.sti", "c.png"}, dir.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  bytes = bytesOf(readFile(dir / "rgb.sti"));
  const sti::Frame16 frame = sti::frame16Of(sti::parse(bytes.data(), bytes.size()));
  EXPECT_EQ(frame.rgb565, (std::vector<std::uint16_t>{0xFFFF, 0x0861}));

  // An indexed picture and an RGB one cannot make one image. The refusal names the RGB picture and
  // writes no file.
  result = runImg({"import", "-o", "mixed.sti", "a.png", "c.png"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err.rfind("arcimg: Not an indexed-colour picture 'c.png'\n", 0), 0u) << result.err;
  EXPECT_FALSE(slftest::pathExists(dir / "mixed.sti"));
}

// The PNG files of an export carry their offsets (oFFs) and the palette
// lies beside them: a new image made from them keeps both, and --palette
// takes the palette from the GIMP palette or from the image itself.
TEST(ArcimgImport, NewImagesFromExportedPicturesKeepOffsetsAndPalette) {
  slftest::TempDir dir;
  writeFile(dir / "guy.sti", stitest::sampleSti8());
  ASSERT_EQ(runImg({"export", "guy.sti"}, dir.path()).exitStatus, 0);
  const std::vector<std::uint8_t> original = bytesOf(stitest::sampleSti8());
  const sti::Split before = sti::split(sti::parse(original.data(), original.size()));
  const std::vector<std::string> pictures = {"guy-000.png", "guy-001.png", "guy-002.png", "guy-003.png"};
  // Three ways to get the palette: from the pictures' own PNG palettes, from the exported GIMP
  // palette, and from the 8-bit image itself.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--palette=guy.gpl"}, {"--palette", "guy.sti"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    // `-f` because every pass after the first finds `new.sti` already written.
    std::vector<std::string> arguments = {"import", "-f", "-o", "new.sti"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), pictures.begin(), pictures.end());
    const slftest::ProcessResult result = runImg(arguments, dir.path());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::uint8_t> bytes = bytesOf(readFile(dir / "new.sti"));
    const sti::Split made = sti::split(sti::parse(bytes.data(), bytes.size()));
    EXPECT_EQ(made.blueprint.palette, before.blueprint.palette);
    ASSERT_EQ(made.frames.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      // Each frame's indices match the original's. The offsets come from the PNG files' oFFs,
      // since no sidecar is given.
      EXPECT_EQ(made.frames[i], before.frames[i]) << i;
      EXPECT_EQ(made.blueprint.subImages[i].header.x, before.blueprint.subImages[i].header.x) << i;
      EXPECT_EQ(made.blueprint.subImages[i].header.y, before.blueprint.subImages[i].header.y) << i;
    }
  }

  // What is not a palette is named.
  slftest::ProcessResult result = runImg({"import", "-f", "-o", "new.sti", "--palette=guy-000.png", "guy-000.png"}, dir.path());
  // A PNG given as `--palette` is neither accepted form, and the message says so.
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "arcimg: Not a palette 'guy-000.png': neither an 8-bit STI image nor a GIMP palette\n");
  writeFile(dir / "title.sti", stitest::sampleSti16());
  result = runImg({"import", "-f", "-o", "new.sti", "--palette=title.sti", "guy-000.png"}, dir.path());
  // A 16-bit STI is recognised as an image but refused as a palette source, with its own reason.
  EXPECT_EQ(result.err, "arcimg: Not a palette 'title.sti': a 16-bit image, which has no palette\n");

  // With --palette an RGB picture is mapped onto it too.
  platform::PngPicture rgb;
  rgb.width = 2;
  rgb.height = 1;
  rgb.colour = platform::PngPicture::Colour::Rgb;
  const std::array<std::uint8_t, 768> palette = stitest::samplePalette();
  // The first pixel is palette entry 9's colour. The second, #010203, is not in the palette, so
  // import stops at x 1, y 0.
  rgb.samples = {palette[3 * 9], palette[3 * 9 + 1], palette[3 * 9 + 2], 1, 2, 3};
  writePng(dir / "rgb.png", rgb);
  result = runImg({"import", "-f", "-o", "new.sti", "--palette=guy.gpl", "rgb.png"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "arcimg: Colour not in the palette 'rgb.png': #010203 at 1, 0");
  // Only the first pixel is left. Mapped onto the GIMP palette it becomes index 9.
  rgb.samples.resize(3);
  rgb.width = 1;
  writePng(dir / "rgb.png", rgb);
  result = runImg({"import", "-f", "-o", "new.sti", "--palette=guy.gpl", "rgb.png"}, dir.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::vector<std::uint8_t> bytes = bytesOf(readFile(dir / "new.sti"));
  EXPECT_EQ(sti::split(sti::parse(bytes.data(), bytes.size())).frames.at(0).indices, std::vector<std::uint8_t>{9});
}

// A picture beside the sidecar that it does not name, numbered as the next
// sub-image would be, is refused rather than left out; a missing one is an
// error too.
TEST(ArcimgImport, AnExtraPictureIsRefused) {
  slftest::TempDir dir;
  writeFile(dir / "guy.sti", stitest::sampleSti8());
  ASSERT_EQ(runImg({"export", "guy.sti"}, dir.path()).exitStatus, 0);
  // The sidecar names five sub-images, 000 to 004. The fifth has width zero and no picture, so
  // `guy-005.png` is numbered as a sixth would be and is refused instead of skipped.
  fs::copy_file(dir / "guy-003.png", dir / "guy-005.png");
  slftest::ProcessResult result = runImg({"import", "-o", "new.sti", "guy.sti.json"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "arcimg: Picture 'guy-005.png' is not in the image: its sidecar names 5 sub-images\n"
            "Import takes no new sub-image: remove or rename the picture, or make a new image from the PNG files "
            "with 'arcimg import -o OUT PNG...'.\n");
  // The refusal happens before anything is written.
  EXPECT_FALSE(slftest::pathExists(dir / "new.sti"));
  // With the extra picture removed and a named one deleted, the error becomes a missing file.
  fs::remove(dir / "guy-005.png");
  fs::remove(dir / "guy-002.png");
  result = runImg({"import", "-o", "new.sti", "guy.sti.json"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "arcimg: Can't open file 'guy-002.png'\n");

  // An image of one sub-image: its next picture would be NAME-001.png.
  writeFile(dir / "one.sti", stitest::sampleSti16());
  ASSERT_EQ(runImg({"export", "-f", "one.sti"}, dir.path()).exitStatus, 0);
  // An image of one sub-image exports `one.png`, so the next picture would be `one-001.png`. The
  // message then says "1 sub-image" in the singular.
  fs::copy_file(dir / "one.png", dir / "one-001.png");
  result = runImg({"import", "-o", "one-new.sti", "one.sti.json"}, dir.path());
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
            "arcimg: Picture 'one-001.png' is not in the image: its sidecar names 1 sub-image");
}

// Opaque index-0 pixels (black outlines the game draws) that an edit loses
// are warned of; the image is still written.
TEST(ArcimgImport, LostOpaqueZerosAreWarnedOf) {
  slftest::TempDir dir;
  writeFile(dir / "guy.sti", stitest::sampleSti8());
  ASSERT_EQ(runImg({"export", "guy.sti"}, dir.path()).exitStatus, 0);
  // The picture is 6 wide and 5 high. Pixel 14 is x 2, y 2 (14 = 2 × 6 + 2).
  const platform::PngPicture figure = readPng(dir / "guy-000.png");  // opaque zero at pixel 14

  platform::PngPicture edited = figure;
  // Pixel 0 is changed while pixel 14 still holds index 0, so no warning is expected.
  edited.samples[0] = 9;                // away from the opaque zero
  // The offset in the PNG is ignored when importing through a sidecar. The header keeps the
  // sidecar's -3, -5, as checked below.
  edited.offset = std::make_pair(7, 8);  // the sidecar's offsets count
  writePng(dir / "guy-000.png", edited);
  slftest::ProcessResult result = runImg({"import", "-o", "new.sti", "guy.sti.json"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::uint8_t> bytes = bytesOf(readFile(dir / "new.sti"));
  const sti::SubImageHeader header = sti::parse(bytes.data(), bytes.size()).subImages.at(0);
  EXPECT_EQ(header.x, -3);
  EXPECT_EQ(header.y, -5);

  // Index 9 over the opaque zero loses it. The image is still written with status 0, and the
  // warning gives the reason.
  edited.samples[14] = 9;  // painted over
  writePng(dir / "guy-000.png", edited);
  result = runImg({"import", "-f", "-o", "new.sti", "guy.sti.json"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err,
            "arcimg: warning: 'guy-000.png' loses 1 of its 1 opaque index-0 pixels, which the game draws black "
            "(they no longer hold index 0)\n");

  // Each of the 5 rows is copied and a 0 appended, making it 7 wide. The size change alone counts
  // the opaque zero as lost, with a different reason in the warning.
  platform::PngPicture wider = figure;  // one column more at the right
  wider.width = 7;
  wider.samples.clear();
  for (std::ptrdiff_t row = 0; row < 5; ++row) {
    wider.samples.insert(wider.samples.end(), figure.samples.begin() + 6 * row, figure.samples.begin() + 6 * row + 6);
    wider.samples.push_back(0);
  }
  writePng(dir / "guy-000.png", wider);
  result = runImg({"import", "-f", "-o", "new.sti", "guy.sti.json"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err,
            "arcimg: warning: 'guy-000.png' loses 1 of its 1 opaque index-0 pixels, which the game draws black "
            "(the picture changed size)\n");
}

// Existing outputs are kept without -f: the image is reported and nothing
// of it is written, the next image is exported, the status is 1.
TEST(ArcimgExport, ExistingFilesAreKeptUnlessForced) {
  slftest::TempDir dir;
  writeFile(dir / "guy.sti", stitest::sampleSti8());
  writeFile(dir / "title.sti", stitest::sampleSti16());
  fs::create_directory(dir / "out");
  // A file of the user's where one of `guy.sti`'s pictures would go blocks the whole image.
  // `title.sti` is still exported.
  writeFile(dir / "out/guy-002.png", "mine");
  slftest::ProcessResult result = runImg({"export", "-d", "out", "guy.sti", "title.sti"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "arcimg: File already exists 'out/guy-002.png'\nUse -f to replace it.\n");
  // Nothing of `guy.sti` was written, and the user's file keeps its contents.
  EXPECT_EQ(filesBelow(dir / "out"), "guy-002.png\nindex.html\ntitle.png\ntitle.sti.json\n");
  EXPECT_EQ(readFile(dir / "out/guy-002.png"), "mine");

  // index.html is an output too.
  result = runImg({"export", "-d", "out", "title.sti"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  // Now `title.png` exists from the first run, so that file, not the page, is named first.
  EXPECT_EQ(result.err, "arcimg: File already exists 'out/title.png'\nUse -f to replace it.\n");
  // With `-f` both images are written over what is there, including the user's `guy-002.png`.
  result = runImg({"export", "-f", "-d", "out", "guy.sti", "title.sti"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(readFile(dir / "out/guy-002.png"), "mine");

  // A page that is there is kept too; the images are exported all the same.
  const std::string page = readFile(dir / "out/index.html");
  // Renamed so its outputs are new names. Only `index.html` already exists, and it blocks the page
  // but not the image.
  fs::rename(dir / "title.sti", dir / "other.sti");
  result = runImg({"export", "-d", "out", "other.sti"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "arcimg: File already exists 'out/index.html'\nUse -f to replace it.\n");
  EXPECT_TRUE(slftest::pathExists(dir / "out/other.sti.json"));
  EXPECT_EQ(readFile(dir / "out/index.html"), page);
}

// A damaged image as info and export meet it, made when the case runs.
struct DamagedImage {
  int line;
  std::string name;
  // Called when the case runs, so each damaged file is built from the sample at that time.
  std::string (*bytes)();
  // Only a prefix of the message is compared, after `arcimg: `.
  std::string message;  // how the message starts
};
CASES_PRINT_AS_THEIR_NAME(DamagedImage)

const DamagedImage kDamagedImages[] = {
    {__LINE__, "empty", [] { return std::string(); }, "Damaged image 'bad.sti': "},
    {__LINE__, "only the signature", [] { return std::string("STCI"); }, "Damaged image 'bad.sti': "},
    {__LINE__, "cut short",
     [] {
       // Drops the last 40 bytes of a valid image.
       const std::string good = stitest::sampleSti8();
       return good.substr(0, good.size() - 40);
     },
     "Damaged image 'bad.sti': "},
    {__LINE__, "zlib",
     [] {
       std::string zlib = stitest::sampleSti8();
       zlib[16] = static_cast<char>(zlib[16] | 0x10);
       return zlib;
     },
     "Damaged image 'bad.sti': "},
    {__LINE__, "255 colours",
     [] {
       std::string colours = stitest::sampleSti8();
       slftest::putLe32(colours, 24, 255);
       return colours;
     },
     "Damaged image 'bad.sti': "},
    {__LINE__, "16-bit 65535 x 65535",
     [] {
       // A valid 4 × 3 16-bit image of 12 pixels before the two fields are overwritten.
       std::string huge = stitest::sti16(4, 3, std::vector<std::uint16_t>(12, 0));
       stitest::putLe16(huge, 20, 65535);
       stitest::putLe16(huge, 22, 65535);
       return huge;
     },
     "Damaged image 'bad.sti': "},
    // The first sub-image (6 wide) starts with a literal run of 127 pixels.
    {__LINE__, "a run past the row",
     [] {
       std::string runPast = stitest::sampleSti8();
       // The first byte of the first sub-image's data. It follows the header, the palette and the
       // five sub-image headers of `sampleSti8`. A literal run of 127 does not fit a row 6 wide.
       runPast[sti::kHeaderSize + sti::kPaletteSize + 5 * sti::kSubImageHeaderSize] = 0x7F;
       return runPast;
     },
     "Damaged image 'bad.sti': sub-image 0: run past the end of row 0"},
};

// Bad input: each is reported naming the file, with status 1, and leaves
// no output behind.
class ArcimgDamagedImages : public ::testing::TestWithParam<DamagedImage> {};

TEST_P(ArcimgDamagedImages, AreNamed) {
  const DamagedImage& c = GetParam();
  SCOPED_CASE_TRACE(c);
  slftest::TempDir dir;
  writeFile(dir / "bad.sti", c.bytes());
  // `export` runs first, so any file it left behind would show up in the listing checked after the
  // loop.
  for (const char* command : {"export", "info"}) {
    const slftest::ProcessResult result = runImg({command, "bad.sti"}, dir.path());
    EXPECT_EQ(result.exitStatus, 1) << command;
    EXPECT_EQ(result.err.rfind("arcimg: " + c.message, 0), 0u) << command << ": " << result.err;
    EXPECT_EQ(result.out, "");
  }
  // Only the damaged input remains: neither command wrote anything.
  EXPECT_EQ(filesBelow(dir.path()), "bad.sti\n");
}
INSTANTIATE_TEST_SUITE_P(Each, ArcimgDamagedImages, ::testing::ValuesIn(kDamagedImages), slftest::CaseName());

TEST(ArcimgRefusals, DamagedPngFilesAndSidecarsAreNamed) {
  const std::string good = stitest::sampleSti8();
  slftest::TempDir dir;
  writeFile(dir / "guy.sti", good);
  ASSERT_EQ(runImg({"export", "guy.sti"}, dir.path()).exitStatus, 0);
  const std::string png = readFile(dir / "guy-001.png");
  // Half of a valid PNG, so decoding fails partway through.
  writeFile(dir / "guy-001.png", png.substr(0, png.size() / 2));
  slftest::ProcessResult result = runImg({"import", "-o", "new.sti", "guy.sti.json"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err.rfind("arcimg: Damaged PNG 'guy-001.png': ", 0), 0u) << result.err;
  fs::remove(dir / "guy-001.png");
  result = runImg({"import", "-o", "new.sti", "guy.sti.json"}, dir.path());
  EXPECT_EQ(result.err, "arcimg: Can't open file 'guy-001.png'\n");
  // A sidecar with format and version but no `"image"` member.
  writeFile(dir / "guy.sti.json", "{\"format\": \"arcimg sidecar\", \"version\": 1}");
  result = runImg({"import", "-o", "new.sti", "guy.sti.json"}, dir.path());
  EXPECT_EQ(result.err, "arcimg: Damaged sidecar 'guy.sti.json': no member \"image\"\n");
  // None of the three refused imports wrote `new.sti`.
  EXPECT_FALSE(slftest::pathExists(dir / "new.sti"));
}

TEST(ArcimgInfo, HeaderLinesThenOneLinePerSubImage) {
  slftest::TempDir dir;
  writeFile(dir / "guy.sti", stitest::sampleSti8());
  writeFile(dir / "title.sti", stitest::sampleSti16());
  const slftest::ProcessResult result = runImg({"info", "guy.sti", "title.sti"}, dir.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Only the text up to frame 0's offset column is fixed here. The columns after it are checked
  // through the finds below.
  const std::string expected =
      "name\tguy.sti\ndepth\t8\nflags\t0x28\npalette\t256 colours\nsub-images\t5\napp-data size\t80\n"
      "frame\twidth\theight\tx\ty\toffset\tlength\tapp data\n"
      "0\t6\t5\t-3\t-5\t0\t";
  EXPECT_EQ(result.out.substr(0, expected.size()), expected) << result.out;
  // Frame 0's app data is printed as hex and followed by frame 1's line, so one find covers the
  // end of one line and the start of the next.
  EXPECT_NE(result.out.find("\t00000000000000000300000000000000\n1\t6\t5\t-2\t-5\t"), std::string::npos) << result.out;
  // Frame 4 is the zero-width sub-image. It is still listed, with height 2.
  EXPECT_NE(result.out.find("\n4\t0\t2\t0\t0\t"), std::string::npos) << result.out;
  // A blank line separates the images. A 16-bit image shows "none" for the palette and "-" for app
  // data.
  EXPECT_NE(result.out.find("\n\nname\ttitle.sti\ndepth\t16\nflags\t0x04\npalette\tnone\nsub-images\t1\n"
                            "app-data size\t0\nframe\twidth\theight\tx\ty\toffset\tlength\tapp data\n"
                            "0\t4\t3\t0\t0\t0\t24\t-\n"),
            std::string::npos)
      << result.out;
}

// With -a: members matched by pattern, written at their stored paths below
// DIR; names that would leave DIR refused; patterns without a match named.
TEST(ArcimgArchive, MembersGoToTheirStoredPathsBelowTheFolder) {
  slftest::TempDir dir;
  slftest::SlfWriter archive;
  archive.libraryName("pics.slf").basePath("pics\\");
  archive.add("tiles\\guy.sti", stitest::sampleSti8());
  archive.add("title.STI", stitest::sampleSti16());
  archive.add("readme.txt", "not an image");
  // A stored name that climbs out of the output folder.
  archive.add("..\\evil.sti", stitest::sampleSti16());
  archive.writeTo(dir / "pics.slf");

  // `*` also matches `readme.txt`, which is passed over without a message. Only the unsafe path
  // and the pattern without a match are reported, and either makes the status 1.
  slftest::ProcessResult result = runImg({"export", "-a", "pics.slf", "-d", "out", "*", "nothing*"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "arcimg: Unsafe path '..\\evil.sti'\narcimg: No image matches 'nothing*' in 'pics.slf'\n");
  // The stored `tiles\` becomes a real subfolder below `out`.
  EXPECT_EQ(filesBelow(dir / "out"),
            "index.html\ntiles/\ntiles/guy-000.png\ntiles/guy-001.png\ntiles/guy-002.png\ntiles/guy-003.png\n"
            "tiles/guy.gpl\ntiles/guy.sti.json\ntitle.STI.json\ntitle.png\n");
  const std::string page = readFile(dir / "out/index.html");
  EXPECT_NE(page.find("src=\"tiles/guy-003.png\""), std::string::npos);
  // The page shows a member by its stored name, backslash included.
  EXPECT_NE(page.find("tiles\\guy.sti</a>"), std::string::npos);

  // Several sidecars at once, each image beside its sidecar.
  result = runImg({"import", "out/tiles/guy.sti.json", "out/title.STI.json"}, dir.path());
  // Each image is written beside its sidecar under the name the sidecar holds, so `title.STI`
  // keeps its case.
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(readFile(dir / "out/tiles/guy.sti") == stitest::sampleSti8());
  EXPECT_TRUE(readFile(dir / "out/title.STI") == stitest::sampleSti16());

  // `TITLE.sti` matches `title.STI`, so matching ignores case. `info` lists `..\evil.sti` because
  // it writes no file at that path.
  result = runImg({"info", "-a", "pics.slf", "TITLE.sti", "..*"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, 16), "name\ttitle.STI\nd");
  EXPECT_NE(result.out.find("\nname\t..\\evil.sti\n"), std::string::npos) << result.out;
}

// A file given alone (as Explorer passes a file dropped on arcimg.exe): an
// image or an archive is exported into a folder named after it, beside it; a
// sidecar is imported. Each file written is named, and a second drop
// replaces what the first wrote.
TEST(ArcimgDrop, AFileAloneIsExportedOrImportedBesideItself) {
  slftest::TempDir dir;
  writeFile(dir / "GUY.STI", stitest::sampleSti8());
  slftest::SlfWriter archive;
  archive.add("tiles\\title.sti", stitest::sampleSti16());
  archive.writeTo(dir / "pics.slf");

  for (int drop = 0; drop < 2; ++drop) {
    // Given only the image path, arcimg exports it into `GUY`, a folder named after the file's
    // stem beside it, and lists what it wrote on stdout.
    slftest::ProcessResult result = runImg({dir / "GUY.STI"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("GUY.STI.json\n"), std::string::npos) << result.out;
    EXPECT_EQ(filesBelow(dir / "GUY"),
              "GUY-000.png\nGUY-001.png\nGUY-002.png\nGUY-003.png\nGUY.STI.json\nGUY.gpl\nindex.html\n");

    result = runImg({dir / "GUY/GUY.STI.json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Importing a dropped sidecar prints the image's full path.
    EXPECT_EQ(result.out, dir / "GUY/GUY.STI\n");
    EXPECT_TRUE(readFile(dir / "GUY/GUY.STI") == stitest::sampleSti8());
    // Removed so the second pass's listing of `GUY` matches the same expected set of files.
    fs::remove(dir / "GUY/GUY.STI");

    result = runImg({dir / "pics.slf"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // An archive is exported into `pics`, beside `pics.slf`, with members at their stored paths.
    EXPECT_EQ(filesBelow(dir / "pics"), "index.html\ntiles/\ntiles/title.png\ntiles/title.sti.json\n");
  }

  // Anything else is read as a command line.
  for (const std::string& other : {dir / "missing.sti", dir / "GUY/GUY-000.png", dir.path()}) {
    // A missing file, a PNG and a folder are not taken as drops. Each is read as a command name
    // and refused.
    const slftest::ProcessResult result = runImg({other});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err.rfind("arcimg: unknown command '", 0), 0u) << result.err;
  }
}

// An indexed picture of one opaque pixel, its offset `x`, 0.
platform::PngPicture onePixel(std::int32_t x = 0) {
  // A 1 × 1 indexed picture with a two-entry palette. Its pixel is index 1, so it is opaque.
  platform::PngPicture picture;
  picture.width = 1;
  picture.height = 1;
  picture.colour = platform::PngPicture::Colour::Indexed;
  picture.samples = {1};
  picture.palette = {{0, 0, 0}, {200, 100, 50}};
  picture.offset = std::make_pair(x, std::int32_t{0});
  return picture;
}

// Writes an indexed `a.png` and an RGB `c.png` for the refusal of mixed pictures.
void indexedAndRgbPictures(const std::string& dir) {
  writePng(dir + "/a.png", onePixel());
  platform::PngPicture rgb;
  rgb.width = 1;
  rgb.height = 1;
  rgb.colour = platform::PngPicture::Colour::Rgb;
  rgb.samples = {255, 255, 255};
  writePng(dir + "/c.png", rgb);
}

// 40000 lies past 32767, the most a stored offset may hold.
void pictureFarOff(const std::string& dir) { writePng(dir + "/a.png", onePixel(40000)); }

// A 16-bit image's sidecar that names its one picture twice.
void sixteenBitSidecarWithTwoPictures(const std::string& dir) {
  // A 16-bit image exports one picture, and its sidecar has one sub-image entry to copy.
  writeFile(dir + "/title.sti", stitest::sampleSti16());
  ASSERT_EQ(runImg({"export", "title.sti"}, dir).exitStatus, 0);
  std::string sidecar = readFile(dir + "/title.sti.json");
  // The sub-image entry is the first line starting with two tabs and `{`. It is replaced by itself
  // twice, joined by `,\n`.
  const std::size_t start = sidecar.find("\t\t{");
  const std::size_t end = sidecar.find('\n', start);
  ASSERT_NE(start, std::string::npos) << sidecar;
  const std::string subImage = sidecar.substr(start, end - start);
  sidecar.replace(start, end - start, subImage + ",\n" + subImage);
  writeFile(dir + "/title.sti.json", sidecar);
}

// Refusals of import that no other test spells out whole: each says what
// it refuses, ends with status 1 and leaves no image behind.
struct ImportRefusal {
  // `prepare` writes the inputs into the test's folder, `arguments` run there, and `err` is the
  // whole expected stderr.
  int line;
  std::string name;
  void (*prepare)(const std::string& dir);
  std::vector<std::string> arguments;
  std::string err;
};
CASES_PRINT_AS_THEIR_NAME(ImportRefusal)

const ImportRefusal kImportRefusals[] = {
    {__LINE__, "an RGB picture among several", indexedAndRgbPictures, {"import", "-o", "made.sti", "a.png", "c.png"},
     "arcimg: Not an indexed-colour picture 'c.png'\n"
     "Several pictures make an 8-bit image: keep each PNG in indexed colour, or give --palette=FILE to map their "
     "colours onto its palette.\n"},
    {__LINE__, "an offset past 32767", pictureFarOff, {"import", "-o", "made.sti", "a.png"},
     "arcimg: Offset out of the range -32768 to 32767 'a.png'\n"},
    {__LINE__, "a 16-bit sidecar naming two pictures", sixteenBitSidecarWithTwoPictures,
     {"import", "-o", "made.sti", "title.sti.json"},
     "arcimg: Damaged sidecar 'title.sti.json': a 16-bit image has one picture\n"},
};

class ArcimgImportRefusals : public ::testing::TestWithParam<ImportRefusal> {};

TEST_P(ArcimgImportRefusals, SayWhatIsRefused) {
  const ImportRefusal& c = GetParam();
  SCOPED_CASE_TRACE(c);
  slftest::TempDir dir;
  // The folder is made fresh for each case, so no case sees another's files.
  c.prepare(dir.path());
  const slftest::ProcessResult result = runImg(c.arguments, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, "");
  // Every case writes to `made.sti`, so this one check shows that no refusal left an image behind.
  EXPECT_FALSE(slftest::pathExists(dir / "made.sti"));
}
INSTANTIATE_TEST_SUITE_P(Each, ArcimgImportRefusals, ::testing::ValuesIn(kImportRefusals), slftest::CaseName());

}  // namespace
