// The STI format: every header field, ETRLE as the game's encoder writes it,
// byte-exact round trips over files laid out by other encoders, and one case
// for each kind of damage.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sti/fields.h"
#include "sti/sti.h"
#include "support/cases.h"
#include "support/slf_writer.h"
#include "support/sti_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sub-image 0's header starts at 64 + 768.
constexpr std::size_t kSub0 = 832;

// Copies each character into a byte, so a character above 127 becomes its unsigned value 128 to
// 255. This gives the byte vectors that serialize and the ETRLE functions are compared against.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Views the string's characters as unsigned bytes and hands parse the string's full size. Tests
// can then build and damage files as std::string and parse them without copying them into a
// vector.
sti::Image parseText(const std::string& text) {
  return sti::parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Keeps only the width, height and indices. The offsets, opaque marks and app data of the test
// image play no part in a frame.
sti::Frame frameOf(const stitest::SubImage& image) { return {image.width, image.height, image.indices}; }

// The opaque marks decodeEtrle gives: 1 for every pixel of a literal run.
Bytes literalMarks(const stitest::SubImage& image) {
  // A nonzero index always comes from a literal run. A zero index does so only where the image
  // marks it opaque, and an empty opaque list marks none. For indices {0, 0, 2} with opaque {0, 1,
  // 0}, the marks are {0, 1, 1}.
  Bytes marks(image.indices.size());
  for (std::size_t i = 0; i < marks.size(); ++i)
    marks[i] = image.indices[i] != 0 || (!image.opaque.empty() && image.opaque[i] != 0);
  return marks;
}

// Beyond the field values, the loop checks that each sub-image's data starts where the one before
// ended. The final serialize check shows parse keeps every byte needed to write the file back
// unchanged.
TEST(StiHeader, EveryFieldOfAnEightBitFileIsReadAndWrittenBack) {
  const std::string file = stitest::sampleSti8();
  const sti::Image image = parseText(file);
  const std::vector<stitest::SubImage> expected = stitest::sampleSubImages();
  const sti::Header& header = image.header;
  EXPECT_EQ(header.originalSize, 3u * 30 + 128 * 4);
  EXPECT_EQ(header.storedSize, image.pixelData.size());
  EXPECT_EQ(header.transparentValue, 0u);
  EXPECT_EQ(header.flags, 0x28u);
  EXPECT_FALSE(header.isRgb());
  EXPECT_EQ(header.width, 128);
  EXPECT_EQ(header.height, 5);
  EXPECT_EQ(header.indexed.colourCount, 256u);
  EXPECT_EQ(header.indexed.subImageCount, expected.size());
  EXPECT_EQ(header.indexed.redDepth, 8);
  EXPECT_EQ(header.indexed.greenDepth, 8);
  EXPECT_EQ(header.indexed.blueDepth, 8);
  EXPECT_EQ(header.depth, 8);
  EXPECT_EQ(header.appDataSize, 16u * expected.size());
  EXPECT_EQ(image.palette, stitest::samplePalette());
  ASSERT_EQ(image.subImages.size(), expected.size());
  // A running sum of the lengths so far: sub-image i must start at the total length of sub-images
  // 0 to i-1. This means the sample's data is packed in order, with no gaps.
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const sti::SubImageHeader& sub = image.subImages[i];
    EXPECT_EQ(sub.dataOffset, offset);
    EXPECT_EQ(sub.dataLength, stitest::etrle(expected[i]).size());
    EXPECT_EQ(sub.x, expected[i].x);
    EXPECT_EQ(sub.y, expected[i].y);
    EXPECT_EQ(sub.width, expected[i].width);
    EXPECT_EQ(sub.height, expected[i].height);
    EXPECT_EQ(image.appData.at(i).bytes, expected[i].appData);
    offset += sub.dataLength;
  }
  EXPECT_EQ(image.subImages[0].x, -3);
  EXPECT_EQ(image.subImages[0].y, -5);
  EXPECT_EQ(image.appData[0].numberOfFrames(), 3);
  EXPECT_TRUE(image.trailing.empty());
  EXPECT_EQ(sti::serialize(image), bytesOf(file));
}

// Six bytes get values derived from their own offsets (0xA0 plus the offset), so any byte that
// moved would show up. The three spot checks tie bytes 33, 47 and 63 to the named arrays, and the
// serialize check covers all six and the tail.
TEST(StiHeader, UnusedAndPaddingBytesAndTrailingBytesSurvive) {
  std::string file = stitest::StiWriter().add(stitest::sampleSubImages()[0]).trailing("tail").build();
  for (std::size_t at : {33u, 43u, 45u, 47u, 52u, 63u}) file[at] = static_cast<char>(0xA0 + at);
  // A nonzero 32-bit little-endian value, so an all-zero default could not pass.
  slftest::putLe32(file, 12, 0x12345678);  // transparent value
  const sti::Image image = parseText(file);
  EXPECT_EQ(image.header.indexed.unused[0], 0xA0 + 33);
  EXPECT_EQ(image.header.padding[2], 0xA0 + 47);
  EXPECT_EQ(image.header.unused[11], 0xA0 + 63);
  EXPECT_EQ(image.header.transparentValue, 0x12345678u);
  EXPECT_EQ(image.trailing, bytesOf("tail"));
  EXPECT_EQ(sti::serialize(image), bytesOf(file));
}

// Three routes must give the same bytes: writing the parsed image back, building an image from the
// 16-bit pixels alone with fromFrame16, and splitting then assembling. The second route matching
// means the sample holds nothing beyond what a new file would hold.
TEST(StiHeader, SixteenBitFile) {
  const std::string file = stitest::sampleSti16();
  const sti::Image image = parseText(file);
  EXPECT_TRUE(image.isRgb());
  EXPECT_EQ(image.header.flags, 0x04u);
  EXPECT_EQ(image.header.depth, 16);
  EXPECT_EQ(image.header.width, 4);
  EXPECT_EQ(image.header.height, 3);
  EXPECT_EQ(image.header.storedSize, 24u);
  EXPECT_EQ(image.header.rgb.redMask, 0xF800u);
  EXPECT_EQ(image.header.rgb.greenMask, 0x07E0u);
  EXPECT_EQ(image.header.rgb.blueMask, 0x001Fu);
  EXPECT_EQ(image.header.rgb.greenDepth, 6);
  const sti::Frame16 frame = sti::frame16Of(image);
  ASSERT_EQ(frame.rgb565.size(), 12u);
  EXPECT_EQ(frame.rgb565[1], 0x1234 + 0x001F);
  EXPECT_EQ(sti::serialize(image), bytesOf(file));
  EXPECT_EQ(sti::serialize(sti::fromFrame16(frame)), bytesOf(file));
  const sti::Split16 split = sti::split16(image);
  EXPECT_EQ(sti::serialize(sti::assemble16(split.blueprint, split.frame)), bytesOf(file));
}

// Bytes 2 and 3 are read little-endian, so 0x34, 0x12 gives 0x1234. Bytes 4 to 6 are zero and no
// accessor reads them. Then six setters, called on an empty AppData, must give a value equal to
// the hand-built one.
TEST(StiHeader, AppDataAccessors) {
  sti::AppData app;
  app.bytes = {1, 2, 0x34, 0x12, 0, 0, 0, 5, 6, 7};
  EXPECT_EQ(app.wallOrientation(), 1);
  EXPECT_EQ(app.numberOfTiles(), 2);
  EXPECT_EQ(app.tileLocation(), 0x1234);
  EXPECT_EQ(app.currentFrame(), 5);
  EXPECT_EQ(app.numberOfFrames(), 6);
  EXPECT_EQ(app.flags(), 7);
  sti::AppData written;
  written.setWallOrientation(1);
  written.setNumberOfTiles(2);
  written.setTileLocation(0x1234);
  written.setCurrentFrame(5);
  written.setNumberOfFrames(6);
  written.setFlags(7);
  EXPECT_EQ(written, app);
}

// How many fields each byte of a record of `size` bytes belongs to, as
// `forEachField` describes the fields of `record`.
template <typename Record, typename ForEachField>
std::vector<int> fieldsOfEachByte(const Record& record, std::size_t size, ForEachField forEachField) {
  // Each visited field adds one to every byte it spans, with its width taken from the type of the
  // visited value. A 32-bit field at offset 8 adds one to bytes 8 to 11. at() throws if a field
  // runs past `size`, so an overrun fails the test.
  std::vector<int> fields(size, 0);
  forEachField(record, [&fields](const sti::Field& field, const auto& value) {
    for (std::size_t i = 0; i < sizeof value; ++i) ++fields.at(field.offset + i);
  });
  return fields;
}

// The one description of the fields places every byte of a header after the
// signature in exactly one field, in both layouts of bytes 24-43.
TEST(StiFields, EachByteOfAHeaderBelongsToOneField) {
  // The forEach call is wrapped in a generic lambda so that fieldsOfEachByte can pass in its own
  // counting visitor.
  const auto eachHeaderField = [](const sti::Header& header, auto&& visit) { sti::forEachHeaderField(header, visit); };
  // The expected count is one for every byte, except the four signature bytes, which no field
  // covers.
  std::vector<int> once(sti::kHeaderSize, 1);
  std::fill_n(once.begin(), 4, 0);  // the signature
  // The flags pick which description of bytes 24-43 forEachHeaderField uses. Two headers that
  // differ only in their flags exercise both descriptions.
  sti::Header indexed;
  indexed.flags = sti::Indexed | sti::Etrle;
  EXPECT_EQ(fieldsOfEachByte(indexed, sti::kHeaderSize, eachHeaderField), once);
  sti::Header rgb;
  rgb.flags = sti::Rgb;
  EXPECT_EQ(fieldsOfEachByte(rgb, sti::kHeaderSize, eachHeaderField), once);
  const auto eachSubImageField = [](const sti::SubImageHeader& sub, auto&& visit) {
    sti::forEachSubImageField(sub, visit);
  };
  // Unlike the header, a sub-image header has no uncovered bytes: every one of its bytes must fall
  // in exactly one field.
  EXPECT_EQ(fieldsOfEachByte(sti::SubImageHeader{}, sti::kSubImageHeaderSize, eachSubImageField),
            std::vector<int>(sti::kSubImageHeaderSize, 1));
}

// Widening repeats a channel's high bits in its low bits. In 0x8410, red is 10000, giving 10000100
// (0x84); green is 100000, giving 10000010 (0x82); blue matches red.
TEST(StiColour, Rgb565WidensByRepeatingHighBitsAndNarrowsBack) {
  EXPECT_EQ(sti::rgbOf565(0xFFFF), (std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(sti::rgbOf565(0x0000), (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(sti::rgbOf565(0x8410), (std::array<std::uint8_t, 3>{0x84, 0x82, 0x84}));
  // The counter is 32-bit so the loop can include 0xFFFF and still end. All 65536 values must
  // survive the round trip, and ASSERT stops at the first mismatch.
  for (std::uint32_t pixel = 0; pixel <= 0xFFFF; ++pixel) {
    const auto rgb = sti::rgbOf565(static_cast<std::uint16_t>(pixel));
    ASSERT_EQ(sti::rgb565Of(rgb[0], rgb[1], rgb[2]), pixel);
  }
}

// One row-run case: a small image, the exact bytes the game's encoder writes for it, and what
// decoding must give back.
struct EtrleCase {
  int line;
  std::string name;
  stitest::SubImage image;
  Bytes encoded;
};
CASES_PRINT_AS_THEIR_NAME(EtrleCase)

stitest::SubImage row(std::vector<std::uint8_t> indices, std::vector<std::uint8_t> opaque = {}) {
  stitest::SubImage image;
  image.width = static_cast<std::uint16_t>(indices.size());
  image.height = 1;
  image.indices = std::move(indices);
  image.opaque = std::move(opaque);
  return image;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// In the expected bytes, a count with the high bit clear is followed by that many literal indices,
// and a count with the high bit set is a transparent run of its low seven bits. 0x00 ends a row,
// and each run holds at most 127 pixels. So 255 transparent pixels are 0xFF, 0xFF, 0x81: 127 + 127
// + 1.
std::vector<EtrleCase> etrleCases() {
  const std::vector<std::uint8_t> ones127(127, 1), ones128(128, 1);
  stitest::SubImage emptyRows;
  emptyRows.height = 2;
  stitest::SubImage noRows;
  noRows.width = 3;
  // Six indices reshaped to 3 x 2, so row 0 is {3, 0, 0} and row 1 is {4, 0, 0}. Each row ends
  // with its own transparent run and row end.
  stitest::SubImage twoRows = row({3, 0, 0, 4, 0, 0});
  twoRows.width = 3;
  twoRows.height = 2;
  return {
      {__LINE__, "127 literal", row(ones127), concat({{0x7F}, ones127, {0x00}})},
      {__LINE__, "128 literal", row(ones128), concat({{0x7F}, ones127, {0x01, 1, 0x00}})},
      {__LINE__, "127 transparent", row(Bytes(127, 0)), {0xFF, 0x00}},
      {__LINE__, "128 transparent", row(Bytes(128, 0)), {0xFF, 0x81, 0x00}},
      {__LINE__, "255 transparent", row(Bytes(255, 0)), {0xFF, 0xFF, 0x81, 0x00}},
      {__LINE__, "ends in transparency", row({5, 0, 0}), {0x01, 5, 0x82, 0x00}},
      {__LINE__, "literal zeros", row({0, 0, 2}, {1, 1, 0}), {0x03, 0, 0, 2, 0x00}},
      {__LINE__, "transparent then opaque zero", row({0, 0, 2}, {0, 1, 0}), {0x81, 0x02, 0, 2, 0x00}},
      {__LINE__, "rows end alike", twoRows, {0x01, 3, 0x82, 0x00, 0x01, 4, 0x82, 0x00}},
      {__LINE__, "empty rows", emptyRows, {0x00, 0x00}},
      {__LINE__, "no rows", noRows, {}},
  };
}

class EtrleCases : public ::testing::TestWithParam<EtrleCase> {};

// The library encoder and the test writer must produce the expected bytes independently. Decoding
// must then use exactly all of those bytes, and mark as opaque every pixel that came from a
// literal run.
TEST_P(EtrleCases, EncodeAsTheGameAndDecodeBack) {
  const EtrleCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  const sti::Frame frame = frameOf(c.image);
  EXPECT_EQ(sti::encodeEtrle(frame, c.image.opaque), c.encoded);
  EXPECT_EQ(bytesOf(stitest::etrle(c.image)), c.encoded);  // the test writer agrees
  const sti::Decoded decoded = sti::decodeEtrle(c.encoded.data(), c.encoded.size(), frame.width, frame.height);
  EXPECT_EQ(decoded.frame, frame);
  EXPECT_EQ(decoded.opaque, literalMarks(c.image));
  EXPECT_EQ(decoded.length, c.encoded.size());
}
INSTANTIATE_TEST_SUITE_P(Each, EtrleCases, ::testing::ValuesIn(etrleCases()), slftest::CaseName());

// Row data that breaks the run rules, with the frame size it is decoded against and the exact
// message expected.
struct DamagedRows {
  int line;
  std::string name;
  Bytes data;
  std::uint16_t width, height;
  std::string message;
};
CASES_PRINT_AS_THEIR_NAME(DamagedRows)

const DamagedRows kDamagedRows[] = {
    {__LINE__, "transparent run past the row", {0x84, 0x00}, 3, 1, "run past the end of row 0"},
    {__LINE__, "literal run past the row", {0x01, 1, 0x03, 1, 2, 3, 0x00}, 3, 1, "run past the end of row 0"},
    {__LINE__, "row short of its width", {0x82, 0x00, 0x83, 0x00}, 3, 2, "row 0 holds 2 pixels, not 3"},
    {__LINE__, "no row end", {0x83}, 3, 1, "the data ends inside row 0"},
    {__LINE__, "literal bytes cut off", {0x03, 1}, 3, 1, "the data ends inside row 0"},
    {__LINE__, "fewer rows than the height", {0x83, 0x00}, 3, 2, "the data ends inside row 1"},
    {__LINE__, "more pixels than bytes can hold", {0x00}, 65535, 1, "1 bytes of data cannot hold 65535 x 1 pixels"},
    {__LINE__, "more rows than bytes", {0x00}, 0, 2, "1 bytes of data cannot hold 2 rows"},
};

class EtrleDamagedRows : public ::testing::TestWithParam<DamagedRows> {};

// Unlike the substring checks elsewhere, the whole message must match here. ADD_FAILURE inside the
// try records an accepted input without leaving the test early.
TEST_P(EtrleDamagedRows, AreRefused) {
  const DamagedRows& c = GetParam();
  SCOPED_CASE_TRACE(c);
  try {
    sti::decodeEtrle(c.data.data(), c.data.size(), c.width, c.height);
    ADD_FAILURE() << "accepted";
  } catch (const sti::FormatError& error) {
    EXPECT_EQ(std::string(error.what()), c.message);
  }
}
INSTANTIATE_TEST_SUITE_P(Each, EtrleDamagedRows, ::testing::ValuesIn(kDamagedRows), slftest::CaseName());

// A random frame, rich in zeros, with random opaque marks on them.
stitest::SubImage randomSubImage(std::mt19937& random, std::uint16_t maxSide) {
  stitest::SubImage image;
  image.width = static_cast<std::uint16_t>(random() % (maxSide + 1u));
  image.height = static_cast<std::uint16_t>(random() % 8u);
  image.x = static_cast<std::int16_t>(static_cast<int>(random() % 200u) - 100);
  image.y = static_cast<std::int16_t>(static_cast<int>(random() % 200u) - 100);
  const std::size_t count = std::size_t{image.width} * image.height;
  image.indices.resize(count);
  image.opaque.resize(count);
  // Long stretches of one kind, so that runs reach 127 and beyond.
  std::size_t pixel = 0;
  while (pixel < count) {
    const std::size_t length = 1 + random() % 160u;
    const auto kind = random() % 3u;  // transparent, colour, opaque zeros
    // The end of the stretch is clamped to the pixel count, so the last stretch stops at the
    // frame's end.
    for (std::size_t end = std::min(count, pixel + length); pixel < end; ++pixel) {
      image.indices[pixel] = kind == 1 ? static_cast<std::uint8_t>(random() % 256u) : 0;
      image.opaque[pixel] = kind == 2 || (kind == 1 && random() % 2u);
    }
  }
  return image;
}

// The fixed seed makes every run of the test build the same 400 frames. Each check names its
// round, and ASSERT stops at the first failing one.
TEST(Etrle, RandomFramesDecodeToWhatWasEncoded) {
  std::mt19937 random(20241213);
  for (int round = 0; round < 400; ++round) {
    const stitest::SubImage image = randomSubImage(random, 400);
    const sti::Frame frame = frameOf(image);
    const Bytes encoded = sti::encodeEtrle(frame, image.opaque);
    ASSERT_EQ(encoded, bytesOf(stitest::etrle(image))) << "round " << round;
    const sti::Decoded decoded = sti::decodeEtrle(encoded.data(), encoded.size(), frame.width, frame.height);
    ASSERT_EQ(decoded.frame, frame) << "round " << round;
    ASSERT_EQ(decoded.opaque, literalMarks(image)) << "round " << round;
  }
}

// A way of laying out an STI file that differs from the game's encoder, as each entry's name
// describes. The fields are run-splitting rules, reversed data order, bytes placed between
// sub-images' data, and bytes after the file's end.
struct Layout {
  const char* name;
  stitest::RunStyle style;
  bool reverse;
  std::string between, trailing;
};

// Built once, on first use. "the game's" entry uses default style and no extras, as a baseline.
const std::vector<Layout>& foreignLayouts() {
  static const std::vector<Layout> layouts = {
      {"the game's", {}, false, "", ""},
      {"literal runs split at 5", {5, 127, false, false}, false, "", ""},
      {"transparent runs split at 100", {127, 100, false, false}, false, "", ""},
      {"transparent runs halved", {127, 127, true, false}, false, "", ""},
      {"an empty run opens each row", {127, 127, false, true}, false, "", ""},
      {"data in reverse order", {}, true, "", ""},
      {"bytes between the data", {}, false, std::string("\x00\x7F\x80", 3), ""},
      {"everything at once", {3, 50, true, true}, true, "xy", "tail"},
  };
  return layouts;
}

// App data is added half the time, and there are 0 to 5 sub-images. App data bytes 8 and 15 get
// random values, so round trips carry nonzero app data.
std::string randomFile(std::mt19937& random, const Layout& layout) {
  stitest::StiWriter writer;
  writer.runStyle(layout.style).reverseDataOrder(layout.reverse).between(layout.between).trailing(layout.trailing);
  if (random() % 2u) writer.withAppData();
  const auto count = random() % 6u;
  for (std::size_t i = 0; i < count; ++i) {
    stitest::SubImage image = randomSubImage(random, 300);
    image.appData[8] = static_cast<std::uint8_t>(random() % 4u);
    image.appData[15] = static_cast<std::uint8_t>(random());
    writer.add(image);
  }
  return writer.build();
}

// One generator serves all eight layouts, so each round of each layout is a different file.
// Assembling must rebuild every byte, so whatever differs from the game's encoding must be kept in
// the blueprint.
TEST(StiBlueprint, SplitAndAssembleGiveBackEveryFileByteForByte) {
  std::mt19937 random(7);
  for (const Layout& layout : foreignLayouts()) {
    for (int round = 0; round < 60; ++round) {
      const std::string file = randomFile(random, layout);
      const sti::Image image = parseText(file);
      const sti::Split split = sti::split(image);
      ASSERT_EQ(sti::serialize(sti::assemble(split.blueprint, split.frames)), bytesOf(file))
          << layout.name << ", round " << round;
    }
  }
}

// With halved transparent runs, only rows whose stored runs differ from what the game's encoder
// would write get a RowRuns entry. The opaque zero at pixel 14 and the one byte between the data
// are kept separately. The digest ties the plan to the exact pixels it was made from. The file
// written the game's way needs none of this.
TEST(StiBlueprint, KeepsWhatTheGameEncoderWouldNotWriteCompactly) {
  stitest::SubImage image = stitest::sampleSubImages()[0];
  const std::string foreign = stitest::StiWriter().runStyle({127, 127, true, false}).add(image).between("!").build();
  const sti::Split split = sti::split(parseText(foreign));
  const sti::SubImagePlan& plan = split.blueprint.subImages.at(0);
  // Rows 0, 3 and 4 of the figure hold transparent runs of two or more; rows 1 and 2 only single ones.
  std::vector<std::uint16_t> rows;
  for (const sti::RowRuns& runs : plan.runs) rows.push_back(runs.row);
  EXPECT_EQ(rows, (std::vector<std::uint16_t>{0, 3, 4}));
  EXPECT_EQ(plan.runs[0].lengths, (Bytes{1, 1, 2, 1, 1}));
  EXPECT_EQ(plan.opaqueZeros, (std::vector<sti::PixelRange>{{14, 1}}));
  ASSERT_EQ(split.blueprint.gaps.size(), 1u);
  EXPECT_EQ(split.blueprint.gaps[0].bytes, bytesOf("!"));
  EXPECT_EQ(plan.digest, sti::pixelDigest(split.frames[0]));

  const sti::Split canonical = sti::split(parseText(stitest::StiWriter().add(image).build()));
  EXPECT_TRUE(canonical.blueprint.subImages[0].runs.empty());
  EXPECT_TRUE(canonical.blueprint.gaps.empty());
}

// The sub-image header offsets used here: the data offset is at 0 and the data length at 4, and
// the second header starts 16 bytes after the first. The gap starts at `length`, where sub-image
// 0's rows end, so the three extra bytes it claims are kept as part of the gap.
TEST(StiBlueprint, SharedDataAndBytesPastTheRowsSurvive) {
  const stitest::SubImage figure = stitest::sampleSubImages()[0];
  std::string file = stitest::StiWriter().add(figure).add(figure).build();
  const std::uint32_t length = static_cast<std::uint32_t>(stitest::etrle(figure).size());
  slftest::putLe32(file, kSub0 + 16, 0);           // sub-image 1 shares sub-image 0's data
  slftest::putLe32(file, kSub0 + 4, length + 3);   // and sub-image 0 claims three bytes past its rows
  const sti::Split split = sti::split(parseText(file));
  EXPECT_EQ(split.frames[0], split.frames[1]);
  ASSERT_EQ(split.blueprint.gaps.size(), 1u);  // what was sub-image 1's own copy
  EXPECT_EQ(split.blueprint.gaps[0].offset, length);
  EXPECT_EQ(sti::serialize(sti::assemble(split.blueprint, split.frames)), bytesOf(file));
}

// The FNV-1a 64 constants are its offset basis and prime. The width and height go in as 16-bit
// little-endian values before the indices. The second check shows the size is part of the digest:
// 1 x 2 and 2 x 1 with the same indices must differ.
TEST(StiBlueprint, PixelDigestIsFnv1aOverSizeAndIndices) {
  // FNV-1a 64 of the bytes 01 00 01 00 07: width 1, height 1, index 7.
  std::uint64_t hash = 14695981039346656037ULL;
  for (std::uint64_t byte : {1u, 0u, 1u, 0u, 7u}) hash = (hash ^ byte) * 1099511628211ULL;
  EXPECT_EQ(sti::pixelDigest(sti::Frame{1, 1, {7}}), hash);
  EXPECT_NE(sti::pixelDigest(sti::Frame{1, 2, {7, 0}}), sti::pixelDigest(sti::Frame{2, 1, {7, 0}}));
}

// This file is laid out nothing like the game's way: app data, halved transparent runs, reversed
// data order and a gap between sub-images. After one frame is edited, assembling must re-encode
// only that frame. It also packs the data in order from offset 0, drops the gap, and keeps the
// offsets and app data.
TEST(StiBlueprint, AnEditedFrameIsEncodedAsTheGameDoesAndTheOthersKeepTheirBytes) {
  std::vector<stitest::SubImage> images = stitest::sampleSubImages();
  const std::string file =
      stitest::StiWriter().withAppData().runStyle({127, 127, true, false}).reverseDataOrder().between("gap").add(images[0]).add(images[1]).build();
  const sti::Split split = sti::split(parseText(file));
  std::vector<sti::Frame> frames = split.frames;
  frames[0].indices[2] = 42;  // row 0 changes; the opaque zero at 14 stays
  const sti::Image edited = sti::assemble(split.blueprint, frames);
  ASSERT_EQ(edited.subImages.size(), 2u);
  EXPECT_EQ(edited.subImages[0].dataOffset, 0u);
  EXPECT_EQ(edited.subImages[1].dataOffset, edited.subImages[0].dataLength);
  EXPECT_EQ(edited.header.storedSize, edited.pixelData.size());
  EXPECT_EQ(edited.subImages[0].x, -3);
  EXPECT_EQ(edited.appData, parseText(file).appData);

  images[0].indices[2] = 42;
  const Bytes first = bytesOf(stitest::etrle(images[0]));  // the game's layout, eye opaque
  const Bytes second = bytesOf(stitest::etrle(images[1], {127, 127, true, false}));  // as stored
  EXPECT_EQ(edited.pixelData, concat({first, second}));
  // The result is a file like any other.
  const Bytes written = sti::serialize(edited);
  const sti::Split again = sti::split(sti::parse(written.data(), written.size()));
  EXPECT_EQ(again.frames, frames);
}

// A frame whose size differs from its plan keeps the stored offsets, as y shows. It is encoded
// from its pixels alone, so each all-zero row of three becomes 0x83, 0x00.
TEST(StiBlueprint, AFrameOfANewSizeIsTakenAndLosesItsOpaqueZeros) {
  const sti::Split split = sti::split(parseText(stitest::StiWriter().add(stitest::sampleSubImages()[0]).build()));
  const sti::Frame bigger{3, 6, std::vector<std::uint8_t>(18, 0)};
  const sti::Image image = sti::assemble(split.blueprint, {bigger});
  EXPECT_EQ(image.subImages[0].width, 3);
  EXPECT_EQ(image.subImages[0].height, 6);
  EXPECT_EQ(image.subImages[0].y, -5);
  EXPECT_EQ(image.pixelData, Bytes({0x83, 0, 0x83, 0, 0x83, 0, 0x83, 0, 0x83, 0, 0x83, 0}));
}

// Each damaged blueprint or frame list must be refused with a message that contains the given
// text.
TEST(StiBlueprint, ADamagedBlueprintIsRefusedBeforeAllocating) {
  const sti::Split split = sti::split(parseText(stitest::sampleSti8()));
  auto refuses = [](const sti::Blueprint& blueprint, const std::vector<sti::Frame>& frames, const char* message) {
    try {
      sti::assemble(blueprint, frames);
      ADD_FAILURE() << "accepted";
    } catch (const sti::FormatError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  };
  refuses(split.blueprint, {}, "the blueprint has 5 sub-images, 0 frames were given");
  std::vector<sti::Frame> wrongSize = split.frames;
  wrongSize[1].indices.pop_back();
  // Dropping one index leaves 29 pixels, one short of the 6 x 5 that sub-image 1 needs.
  refuses(split.blueprint, wrongSize, "sub-image 1: the frame holds 29 pixels, not 6 x 5");
  sti::Blueprint huge = split.blueprint;
  huge.header.storedSize = 0xFFFFFFF0u;
  refuses(huge, split.frames, "the stored size exceeds");
  sti::Blueprint badRuns = split.blueprint;
  badRuns.subImages[0].runs.push_back({0, {3, 3}});
  refuses(badRuns, split.frames, "sub-image 0: the stored runs of row 0 do not fit its pixels");
  sti::Blueprint badOpaque = split.blueprint;
  badOpaque.subImages[0].opaqueZeros.push_back({29, 2});
  refuses(badOpaque, split.frames, "sub-image 0: opaque pixels 29+2 lie outside the frame");
}

// With opaque marks and app data removed, fromFrames on the palette, the pixels and the offsets
// must match the test writer's game-style file byte for byte.
TEST(StiNew, FromFramesWritesWhatTheGameEncoderWrites) {
  std::vector<stitest::SubImage> images = stitest::sampleSubImages();
  stitest::StiWriter writer;
  std::vector<sti::Frame> frames;
  std::vector<std::pair<std::int16_t, std::int16_t>> offsets;
  for (stitest::SubImage& image : images) {
    image.opaque.clear();  // a new file knows no opaque zeros
    image.appData = {};
    writer.add(image);
    frames.push_back(frameOf(image));
    offsets.emplace_back(image.x, image.y);
  }
  EXPECT_EQ(sti::serialize(sti::fromFrames(stitest::samplePalette(), frames, offsets)), bytesOf(writer.build()));
}

struct Damage {
  int line;
  std::string name;
  std::string file;
  std::string message;
};
CASES_PRINT_AS_THEIR_NAME(Damage)

std::string patched(std::string file, std::size_t at, std::uint32_t value) {
  slftest::putLe32(file, at, value);
  return file;
}

std::string patched16(std::string file, std::size_t at, std::uint16_t value) {
  stitest::putLe16(file, at, value);
  return file;
}

std::vector<Damage> damages() {
  const std::string good = stitest::sampleSti8();
  const std::string good16 = stitest::sampleSti16();
  // The stored size of the good file. A length one past it, or an offset equal to it, runs past
  // the pixel data.
  const std::uint32_t stored = parseText(good).header.storedSize;
  // Three sub-images share one stretch of data that each alone may claim
  // (127 x 10 transparent pixels in 20 bytes), but not all three.
  stitest::SubImage clear;
  // Each 127-pixel transparent row is 0xFF, 0x00, so the ten rows take 20 bytes. The sub-image
  // count at byte 28 becomes 3, and two copies of the first 16-byte header are inserted after it.
  // All three then point at the same 20 bytes, claiming 3 x 1270 = 3810 pixels.
  clear.width = 127;
  clear.height = 10;
  clear.indices.assign(1270, 0);
  std::string shared = stitest::StiWriter().add(clear).build();
  stitest::putLe16(shared, 28, 3);
  shared.insert(kSub0 + 16, shared.substr(kSub0, 16) + shared.substr(kSub0, 16));
  return {
      {__LINE__, "empty", "", "not an STI image (no STCI signature)"},
      {__LINE__, "another signature", "STCX" + good.substr(4), "not an STI image (no STCI signature)"},
      {__LINE__, "cut in the header", good.substr(0, 40), "the file ends inside the 64-byte header"},
      {__LINE__, "cut in the palette", good.substr(0, 500), "the file ends inside the palette"},
      {__LINE__, "cut in the sub-image headers", good.substr(0, kSub0 + 20), "the file ends inside the sub-image headers"},
      {__LINE__, "cut in the pixel data", good.substr(0, kSub0 + 80 + 10), "the file ends inside the pixel data"},
      {__LINE__, "cut in the app data", good.substr(0, good.size() - 1), "the file ends inside the app data"},
      {__LINE__, "zlib", patched(good, 16, 0x38), "zlib-compressed images are not supported (the game cannot read them)"},
      {__LINE__, "neither RGB nor indexed", patched(good, 16, 0x20), "the flags say neither RGB nor indexed"},
      {__LINE__, "indexed without ETRLE", patched(good, 16, 0x08), "8-bit images without ETRLE compression are not supported"},
      {__LINE__, "255 colours", patched(good, 24, 255), "colour count 255 is not 256"},
      {__LINE__, "depth 24", patched(good, 44, 24), "depth 24 is neither 8 nor 16"},
      {__LINE__, "indexed depth 16", patched(good, 44, 16), "an indexed image must have depth 8, not 16"},
      {__LINE__, "RGB depth 8", patched(good16, 44, 8), "an RGB image must have depth 16, not 8"},
      {__LINE__, "RGB not 565", patched(good16, 24, 0x7C00), "the 16-bit pixel format is not RGB565"},
      {__LINE__, "RGB stored size", patched(good16, 8, 20), "stored size 20 is not width x height x 2 (24)"},
      {__LINE__, "RGB 65535 x 65535", patched16(patched16(good16, 20, 65535), 22, 65535), "stored size 24 is not width x height x 2"},
      {__LINE__, "odd app data size", patched(good, 48, 17), "app data size 17 is neither 0 nor 16 x 5 sub-images"},
      {__LINE__, "data length overruns", patched(good, kSub0 + 4, stored + 1), "sub-image 0: data at 0 of length"},
      {__LINE__, "data offset overruns", patched(good, kSub0 + 16, stored), "sub-image 1: data at"},
      {__LINE__, "65535 x 65535 frame", patched16(patched16(good, kSub0 + 12, 65535), kSub0 + 14, 65535),
       "sub-image 0: 30 bytes of data cannot hold 65535 rows"},
      {__LINE__, "65535 wide frame", patched16(good, kSub0 + 14, 65535), "cannot hold 65535 x 5 pixels"},
      {__LINE__, "shared data claimed twice", shared, "the sub-images claim more pixels (3810) than 20 bytes of data can hold"},
      {__LINE__, "stored size beyond the file", patched(good, 8, 0xFFFFFFFFu), "the file ends inside the pixel data"},
      {__LINE__, "sub-image count beyond the file", patched16(stitest::StiWriter().add(clear).build(), 28, 65535), "the file ends inside the sub-image headers"},
  };
}

class StiDamages : public ::testing::TestWithParam<Damage> {};

// Every damaged file must make parse or split throw a FormatError whose text contains the case's
// message.
TEST_P(StiDamages, IsRefusedWithAClearMessage) {
  const Damage& damage = GetParam();
  SCOPED_CASE_TRACE(damage);
  try {
    sti::split(parseText(damage.file));
    ADD_FAILURE() << "accepted";
  } catch (const sti::FormatError& error) {
    EXPECT_NE(std::string(error.what()).find(damage.message), std::string::npos) << error.what();
  }
}
INSTANTIATE_TEST_SUITE_P(EachKind, StiDamages, ::testing::ValuesIn(damages()), slftest::CaseName());

// Two sub-images, the second's data right after the first's, with the
// 16-bit field at `at` set to `value`.
std::string twoSubImagesWith(std::size_t at, std::uint16_t value) {
  std::string file = stitest::StiWriter().add(stitest::sampleSubImages()[1]).add(stitest::sampleSubImages()[0]).build();
  stitest::putLe16(file, at, value);
  return file;
}

struct MisfitRuns {
  int line;
  std::string name;
  std::size_t at;
  std::uint16_t value;
  std::string message;
};
CASES_PRINT_AS_THEIR_NAME(MisfitRuns)

const MisfitRuns kMisfitRuns[] = {
    {__LINE__, "sub-image 1 one pixel narrower", kSub0 + 16 + 14, 5, "sub-image 1: run past the end of row 0"},
    {__LINE__, "sub-image 0 a row deeper, reading into sub-image 1", kSub0 + 12, 6, "sub-image 0: "},
};

class StiMisfitRuns : public ::testing::TestWithParam<MisfitRuns> {};

// Only the sub-image index is checked for the deeper case, since what the decoder meets in the
// next sub-image's data decides the rest of the message.
TEST_P(StiMisfitRuns, NameTheirSubImage) {
  const MisfitRuns& c = GetParam();
  SCOPED_CASE_TRACE(c);
  try {
    sti::split(parseText(twoSubImagesWith(c.at, c.value)));
    ADD_FAILURE() << "accepted";
  } catch (const sti::FormatError& error) {
    EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
  }
}
INSTANTIATE_TEST_SUITE_P(Each, StiMisfitRuns, ::testing::ValuesIn(kMisfitRuns), slftest::CaseName());

// What the game's loader needs of a file, as the arcimg path finds it: parse,
// then split for an 8-bit image. The message, or "" for a good file.
std::string verdictOfSplit(const std::string& file) {
  try {
    const sti::Image image = parseText(file);
    if (!image.isRgb()) sti::split(image);
    return "";
  } catch (const sti::FormatError& error) {
    return error.what();
  }
}

// What verify finds, reading `file` through a source that records the
// largest piece asked for and the bytes read.
struct Reads {
  std::size_t largest = 0;
  std::uint64_t total = 0;
};
// The callback copies straight from the string, and it fails the test if verify asks for anything
// past the file's end. Callers that pass no Reads get their counts in a local that is thrown away.
std::string verdictOfVerify(const std::string& file, Reads* reads = nullptr) {
  Reads ignored;
  Reads& seen = reads ? *reads : ignored;
  try {
    sti::verify(file.size(), [&](std::uint64_t offset, std::size_t count, std::uint8_t* buffer) {
      EXPECT_LE(offset + count, file.size());
      seen.largest = std::max(seen.largest, count);
      seen.total += count;
      std::copy_n(file.data() + offset, count, buffer);
    });
    return "";
  } catch (const sti::FormatError& error) {
    return error.what();
  }
}

// verify, which arcpack --check runs on an archive's pictures, refuses what
// the arcimg path refuses, with the same message, and takes what it takes:
// every kind of damage above, every cut of a file and every byte of it
// flipped.
TEST(StiVerify, FindsWhatParseAndSplitFind) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const Damage& damage : damages()) files.emplace_back(damage.name, damage.file);
  const std::string narrowRuns = stitest::StiWriter().add(stitest::sampleSubImages()[1]).build();
  for (const std::string& good : {stitest::sampleSti8(), stitest::sampleSti16(), narrowRuns}) {
    files.emplace_back("good", good);
    for (std::size_t size = 0; size < good.size(); ++size) files.emplace_back("cut", good.substr(0, size));
    for (std::size_t at = 0; at < good.size(); ++at) {
      std::string flipped = good;
      flipped[at] = static_cast<char>(flipped[at] ^ 0xFF);
      files.emplace_back("flipped at " + std::to_string(at), flipped);
    }
  }
  std::size_t refused = 0;
  for (const auto& [name, file] : files) {
    const std::string expected = verdictOfSplit(file);
    EXPECT_EQ(verdictOfVerify(file), expected) << name << ", " << file.size() << " bytes";
    refused += !expected.empty();
  }
  EXPECT_GT(refused, files.size() / 2);
}

// A sub-image larger than a piece is read in pieces; sub-images that repeat
// one another's data and size are read once; sub-images whose data would be
// read over and over (each with a length of its own) stop the check once it
// has read 64 times the file, and 64 MiB.
TEST(StiVerify, ReadsInPiecesAndEachStretchOfDataOnce) {
  // Indices 1 to 200, never zero, so every pixel is literal and the data is large. The 50 headers
  // are all copies of the first, so they repeat one stretch of data at one size.
  stitest::SubImage wide;
  wide.width = 600;
  wide.height = 200;
  for (std::size_t i = 0; i < 600 * 200; ++i) wide.indices.push_back(static_cast<std::uint8_t>(1 + i % 200));
  std::string repeated = stitest::StiWriter().add(wide).build();
  stitest::putLe16(repeated, 28, 50);
  for (int copy = 1; copy < 50; ++copy) repeated.insert(kSub0 + 16, repeated.substr(kSub0, 16));
  ASSERT_EQ(verdictOfSplit(repeated), "");
  Reads reads;
  EXPECT_EQ(verdictOfVerify(repeated, &reads), "");
  // Reads come in pieces of 64 KiB at most. Since the total stays within the file's size, the
  // shared stretch is read only once, not fifty times.
  EXPECT_EQ(reads.largest, 64u * 1024);
  EXPECT_LE(reads.total, repeated.size());

  // 1 MiB of empty transparent runs, then one transparent pixel and the
  // row's end: a 1 x 1 sub-image, 200 times, each of another length.
  constexpr std::size_t kRuns = 1024 * 1024, kCount = 200;
  // The first kSub0 bytes of a 1 x 1 file give a 64-byte header and a palette. The count and
  // stored size are then rewritten, and 200 hand-made sub-image headers are appended.
  std::string costly = stitest::StiWriter().add(stitest::SubImage{1, 1, 0, 0, {0}, {}, {}}).build().substr(0, kSub0);
  stitest::putLe16(costly, 28, kCount);
  slftest::putLe32(costly, 8, static_cast<std::uint32_t>(kRuns + 2 + kCount));
  for (std::size_t i = 0; i < kCount; ++i) {
    std::string sub(16, '\0');
    // The length field sits at 4, the height at 12 and the width at 14. Each header claims one
    // more byte than the one before, so no two share an offset and a length.
    slftest::putLe32(sub, 4, static_cast<std::uint32_t>(kRuns + 2 + i));
    stitest::putLe16(sub, 12, 1);
    stitest::putLe16(sub, 14, 1);
    costly += sub;
  }
  // There are kRuns bytes of 0x80 (transparent runs of zero pixels), then 0x81 (one pixel) and a
  // row end. Then come kCount more zero bytes, so that even the longest length, kRuns + 2 + 199,
  // stays within the data.
  costly += std::string(kRuns, '\x80') + "\x81" + std::string(1 + kCount, '\0');
  reads = {};
  EXPECT_EQ(verdictOfVerify(costly, &reads),
            "the sub-images share their data so often that checking them would read the file over 64 times");
  // The reads are bounded by 64 times the file, plus 64 MiB, plus one sub-image's data. This shows
  // the check stops soon after crossing its limit instead of reading all 200 sub-images.
  EXPECT_LE(reads.total, 64 * costly.size() + 64 * 1024 * 1024 + kRuns + 2 + kCount);
}

}  // namespace
