// arcimg's front end without the system: the command line, the names it
// gives its files, the sidecar's JSON both ways, and the page.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "arcimg/command_line.h"
#include "arcimg/names.h"
#include "arcimg/page.h"
#include "arcimg/sidecar.h"
#include "support/cases.h"

namespace {

img::CommandLine parse(std::vector<std::string> words) {
  std::vector<const char*> argv{"arcimg"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  // argc counts the program name as well, so the eight words of the first case below give 9; the
  // c_str pointers stay valid for the whole call because words is this function's own by-value
  // parameter.
  return img::parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Shows that options are collected wherever they stand until "--": "-fd out" is a cluster in which
// -f sets force and -d takes the next word, "--archive=x.slf" uses the attached form, and "-b.sti"
// after "--" is kept as an operand.
TEST(ArcimgCommandLine, OptionsStandAnywhereBeforeTheDoubleDash) {
  img::CommandLine line = parse({"-v", "export", "a.sti", "-fd", "out", "--archive=x.slf", "--", "-b.sti"});
  ASSERT_EQ(line.command, img::Command::Export) << line.error;
  EXPECT_TRUE(line.verbose);
  EXPECT_TRUE(line.force);
  EXPECT_EQ(line.directory, "out");
  EXPECT_EQ(line.archive, "x.slf");
  EXPECT_EQ(line.operands, (std::vector<std::string>{"a.sti", "-b.sti"}));

  // Here the option comes after the operand and takes its value as a separate word, and the -o
  // value does not land among the operands.
  line = parse({"import", "-o", "new.sti", "a.png", "--palette", "gun.gpl"});
  ASSERT_EQ(line.command, img::Command::Import) << line.error;
  EXPECT_EQ(line.palette, "gun.gpl");
  EXPECT_EQ(line.operands, std::vector<std::string>{"a.png"});

  // --remap takes no value, so "gun.sti.JSON" stays an operand; the line parses without error, so
  // the upper-case suffix is still taken as a sidecar name.
  line = parse({"import", "--remap", "gun.sti.JSON", "-o", "new.sti"});
  ASSERT_EQ(line.command, img::Command::Import) << line.error;
  EXPECT_TRUE(line.remap);
  EXPECT_EQ(line.output, "new.sti");

  // Asking for help outranks any error: the unknown "--bogus" after it does not turn the result
  // into Error, and --version and -h need no command at all.
  EXPECT_EQ(parse({"export", "--help", "--bogus"}).command, img::Command::Help);
  EXPECT_EQ(parse({"--version"}).command, img::Command::Version);
  EXPECT_EQ(parse({"-h"}).command, img::Command::Help);
}

// "/?" asks for the help where the system takes it so (Windows), wherever it
// stands; elsewhere it is a word like any other.
TEST(ArcimgCommandLine, TheSystemsHelpArgumentAsksForHelpWhereThereIsOne) {
  const std::vector<const char*> alone{"arcimg", "/?"};
  const std::vector<const char*> afterCommand{"arcimg", "export", "/?"};
  EXPECT_EQ(img::parseCommandLine(2, alone.data(), "/?").command, img::Command::Help);
  EXPECT_EQ(img::parseCommandLine(3, afterCommand.data(), "/?").command, img::Command::Help);
  // With an empty third argument there is no system help word, so "/?" falls through to command
  // lookup and is refused like any unknown command.
  const img::CommandLine elsewhere = img::parseCommandLine(2, alone.data(), "");
  EXPECT_EQ(elsewhere.command, img::Command::Error);
  EXPECT_EQ(elsewhere.error, "unknown command '/?' (info, export or import)");
}

// One row of the error table: line is filled with __LINE__ where the row is written so a failing
// case points back at it, words are the arguments after the program name, and message is the whole
// error text expected.
struct CommandLineError {
  int line;
  std::vector<std::string> words;
  std::string message;
};

// A row prints as the command line it tries.
void PrintTo(const CommandLineError& c, std::ostream* out) {
  *out << "arcimg";
  // PrintToString quotes each word, so an empty word or one holding spaces still shows in the
  // printed command.
  for (const std::string& word : c.words) *out << ' ' << testing::PrintToString(word);
}

// Rows run from a missing or unknown command, through the operands each command needs, to options
// a command rejects and the option syntax errors; "info -a x.slf" counts as missing IMAGE because
// -a consumes x.slf.
const CommandLineError kCommandLineErrors[] = {
    {__LINE__, {}, "missing command (info, export or import)"},
    {__LINE__, {"-f"}, "missing command (info, export or import)"},
    {__LINE__, {"show", "a.sti"}, "unknown command 'show' (info, export or import)"},
    {__LINE__, {"export"}, "missing IMAGE after 'export'"},
    {__LINE__, {"info", "-a", "x.slf"}, "missing IMAGE after 'info'"},
    {__LINE__, {"import"}, "missing NAME.sti.json or PNG files after 'import'"},
    {__LINE__, {"import", "a.sti.json", "b.png"}, "not a sidecar 'b.png' (NAME.sti.json expected)"},
    {__LINE__, {"import", "-o", "x.sti", "a.sti.json", "b.sti.json"}, "extra operand 'b.sti.json' (with -o, one NAME.sti.json)"},
    {__LINE__, {"import", "a.png"}, "missing -o OUT: a new image from PNG files needs a name"},
    {__LINE__, {"import", "-o", "x.sti", "--remap", "a.png"}, "option '--remap' needs NAME.sti.json, whose palette it maps onto"},
    {__LINE__, {"import", "--palette=a.gpl", "a.sti.json"},
     "option '--palette' is for new images from PNG files: a sidecar holds its image's palette"},
    {__LINE__, {"export", "--palette=a.gpl", "a.sti"}, "option '--palette' cannot be used with 'export'"},
    {__LINE__, {"info", "-d", "out", "a.sti"}, "option '-d' cannot be used with 'info'"},
    {__LINE__, {"export", "--output=x", "a.sti"}, "option '--output' cannot be used with 'export'"},
    {__LINE__, {"import", "-a", "x.slf", "a.sti.json"}, "option '-a' cannot be used with 'import'"},
    {__LINE__, {"export", "-x", "a.sti"}, "invalid option -- 'x'"},
    {__LINE__, {"export", "--dir", "a.sti"}, "unrecognized option '--dir'"},
    {__LINE__, {"export", "a.sti", "-d"}, "option requires an argument -- 'd'"},
    {__LINE__, {"export", "a.sti", "--archive"}, "option '--archive' requires an argument"},
    {__LINE__, {"export", "--force=yes", "a.sti"}, "option '--force' doesn't allow an argument"},
};
// The fixture adds nothing; it exists only to give the parameterized cases their type.
class ArcimgCommandLineErrors : public ::testing::TestWithParam<CommandLineError> {};

TEST_P(ArcimgCommandLineErrors, AreExact) {
  const CommandLineError& c = GetParam();
  SCOPED_CASE_TRACE(c);
  const img::CommandLine line = parse(c.words);
  // The words are printed again so the failure message shows which command line produced it.
  EXPECT_EQ(line.command, img::Command::Error) << testing::PrintToString(c.words);
  EXPECT_EQ(line.error, c.message) << testing::PrintToString(c.words);
}
// CaseLine is passed as the name generator, so each generated test takes its name from its row.
INSTANTIATE_TEST_SUITE_P(Each, ArcimgCommandLineErrors, ::testing::ValuesIn(kCommandLineErrors), slftest::CaseLine());

// The digit count comes from the last index, count - 1, with at least three: a count of 2 gives
// "000", 7000 has last index 6999 so index 7 becomes "0007", and 10001 needs five digits; a count
// of 1 gives no number at all.
TEST(ArcimgNames, PngFilesAreNumberedWithAsManyDigitsAsTheLastIndexNeeds) {
  EXPECT_EQ(img::pngName("GUN", 0, 1), "GUN.png");
  EXPECT_EQ(img::pngName("GUN", 0, 2), "GUN-000.png");
  EXPECT_EQ(img::pngName("GUN", 999, 1000), "GUN-999.png");
  EXPECT_EQ(img::pngName("FONT", 7, 7000), "FONT-0007.png");
  EXPECT_EQ(img::pngName("FONT", 6999, 7000), "FONT-6999.png");
  EXPECT_EQ(img::pngName("F", 10000, 10001), "F-10000.png");
  // stemOf drops only the last suffix and leaves the case untouched; joinPath adds a slash unless
  // the folder is empty or already ends in one.
  EXPECT_EQ(img::stemOf("Gun01.StI"), "Gun01");
  EXPECT_EQ(img::stemOf("picture"), "picture");
  EXPECT_EQ(img::joinPath("", "a.png"), "a.png");
  EXPECT_EQ(img::joinPath("out/", "a.png"), "out/a.png");
  EXPECT_EQ(img::joinPath("out", "tiles/a.png"), "out/tiles/a.png");
}

// A blueprint in which every member differs from its default, so that a
// member the sidecar forgets shows.
img::Sidecar fullSidecar() {
  img::Sidecar sidecar;
  // The quotes inside the name make the writer escape them in its JSON string.
  sidecar.image = "Gun\"01\".sti";
  sti::Blueprint& blueprint = sidecar.blueprint;
  sti::Header& header = blueprint.header;
  // A value above 2^31 checks that the field travels as an unsigned 32-bit number rather than a
  // signed one.
  header.originalSize = 4000000000u;
  header.storedSize = 77;
  header.transparentValue = 5;
  header.flags = sti::Transparent | sti::Indexed | sti::Etrle;
  header.height = 480;
  header.width = 640;
  header.indexed.colourCount = 256;
  header.indexed.subImageCount = 2;
  header.indexed.redDepth = 7;
  header.indexed.greenDepth = 6;
  header.indexed.blueDepth = 5;
  header.indexed.unused = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255};
  header.depth = 8;
  header.padding = {0xAB, 0, 0xCD};
  header.appDataSize = 32;
  header.unused = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xFF, 0x80};
  // The cast wraps modulo 256, so entry 37 holds 259 - 256 = 3 and neighbouring entries differ.
  for (std::size_t i = 0; i < blueprint.palette.size(); ++i) blueprint.palette[i] = static_cast<std::uint8_t>(i * 7);
  sti::SubImagePlan first;
  // The values reach both ends of the signed 16-bit range and the top of the unsigned one, which
  // the damaged cases below then push one step past.
  first.header = {0, 40, -32768, 32767, 3, 65535};
  // Every nibble of the digest differs, and the writer spells it as 16 hex digits, as the damaged
  // digest case shows.
  first.digest = 0xFEDCBA9876543210ull;
  // Each pair is read back as [first, count]; a third element is refused.
  first.opaqueZeros = {{0, 1}, {5, 100}};
  first.runs = {{2, {0, 127, 3}}, {65535, {}}};
  sti::SubImagePlan second;
  second.header = {40, 37, -1, -2, 0, 0};
  blueprint.subImages = {first, second};
  sti::AppData animated;
  // Bytes run 0xF0, 0xF1 and so on, so byte 8 is 0xF8 = 248, the numberOfFrames the test below
  // looks for in the text.
  for (std::size_t i = 0; i < animated.bytes.size(); ++i) animated.bytes[i] = static_cast<std::uint8_t>(0xF0 + i);
  // The second entry keeps its default so that a record with default values also round-trips.
  blueprint.appData = {animated, sti::AppData{}};
  blueprint.gaps = {{12, {0, 1, 2}}, {70, {}}};
  blueprint.trailing = {0xDE, 0xAD};
  // The empty name of the second sub-image is written as "file":null.
  sidecar.files = {"Gun01-000.png", ""};
  return sidecar;
}

// Members are compared one by one so that a failure names the member that went missing.
void expectSameSidecar(const img::Sidecar& got, const img::Sidecar& want) {
  EXPECT_EQ(got.image, want.image);
  EXPECT_EQ(got.files, want.files);
  const sti::Blueprint& a = got.blueprint;
  const sti::Blueprint& b = want.blueprint;
  // The header, the 16-bit fields aside in an 8-bit image, compares as the
  // bytes serialize would write; here field by field.
  EXPECT_EQ(a.header.originalSize, b.header.originalSize);
  EXPECT_EQ(a.header.storedSize, b.header.storedSize);
  EXPECT_EQ(a.header.transparentValue, b.header.transparentValue);
  EXPECT_EQ(a.header.flags, b.header.flags);
  EXPECT_EQ(a.header.height, b.header.height);
  EXPECT_EQ(a.header.width, b.header.width);
  // The want side's isRgb decides which half of the header is compared; the palette is checked
  // only for indexed images, since an RGB sidecar does not write one.
  if (b.header.isRgb()) {
    EXPECT_EQ(a.header.rgb.redMask, b.header.rgb.redMask);
    EXPECT_EQ(a.header.rgb.greenMask, b.header.rgb.greenMask);
    EXPECT_EQ(a.header.rgb.blueMask, b.header.rgb.blueMask);
    EXPECT_EQ(a.header.rgb.alphaMask, b.header.rgb.alphaMask);
    EXPECT_EQ(a.header.rgb.redDepth, b.header.rgb.redDepth);
    EXPECT_EQ(a.header.rgb.greenDepth, b.header.rgb.greenDepth);
    EXPECT_EQ(a.header.rgb.blueDepth, b.header.rgb.blueDepth);
    EXPECT_EQ(a.header.rgb.alphaDepth, b.header.rgb.alphaDepth);
  } else {
    EXPECT_EQ(a.header.indexed.colourCount, b.header.indexed.colourCount);
    EXPECT_EQ(a.header.indexed.subImageCount, b.header.indexed.subImageCount);
    EXPECT_EQ(a.header.indexed.redDepth, b.header.indexed.redDepth);
    EXPECT_EQ(a.header.indexed.greenDepth, b.header.indexed.greenDepth);
    EXPECT_EQ(a.header.indexed.blueDepth, b.header.indexed.blueDepth);
    EXPECT_EQ(a.header.indexed.unused, b.header.indexed.unused);
    EXPECT_EQ(a.palette, b.palette);
  }
  EXPECT_EQ(a.header.depth, b.header.depth);
  EXPECT_EQ(a.header.padding, b.header.padding);
  EXPECT_EQ(a.header.appDataSize, b.header.appDataSize);
  EXPECT_EQ(a.header.unused, b.header.unused);
  // ASSERT stops the comparison here, so the loop never indexes past the shorter list.
  ASSERT_EQ(a.subImages.size(), b.subImages.size());
  for (std::size_t i = 0; i < a.subImages.size(); ++i) {
    const sti::SubImagePlan& p = a.subImages[i];
    const sti::SubImagePlan& q = b.subImages[i];
    EXPECT_EQ(p.header.dataOffset, q.header.dataOffset);
    EXPECT_EQ(p.header.dataLength, q.header.dataLength);
    EXPECT_EQ(p.header.x, q.header.x);
    EXPECT_EQ(p.header.y, q.header.y);
    EXPECT_EQ(p.header.width, q.header.width);
    EXPECT_EQ(p.header.height, q.header.height);
    EXPECT_EQ(p.digest, q.digest);
    EXPECT_EQ(p.opaqueZeros, q.opaqueZeros);
    EXPECT_EQ(p.runs, q.runs);
  }
  EXPECT_EQ(a.appData, b.appData);
  EXPECT_EQ(a.gaps, b.gaps);
  EXPECT_EQ(a.trailing, b.trailing);
}

TEST(ArcimgSidecar, EveryBlueprintMemberComesBack) {
  const img::Sidecar sidecar = fullSidecar();
  const std::string text = img::writeSidecar(sidecar);
  expectSameSidecar(img::readSidecar(text), sidecar);
  // 248 is byte 8 of the animated AppData written by fullSidecar.
  EXPECT_NE(text.find("\"numberOfFrames\":248"), std::string::npos) << text;
  EXPECT_NE(text.find("\"file\":null"), std::string::npos) << text;

  // An RGB image with masks, one sub-image and a default second member everywhere else checks the
  // other branch of the header.
  img::Sidecar rgb;
  rgb.image = "title.sti";
  rgb.files = {"title.png"};
  rgb.blueprint.header.flags = sti::Rgb;
  rgb.blueprint.header.depth = 16;
  rgb.blueprint.header.rgb = {0x1, 0x2, 0x4, 0x8, 1, 2, 3, 4};
  sti::SubImagePlan picture;
  picture.header.width = 640;
  picture.header.height = 480;
  picture.digest = 42;
  rgb.blueprint.subImages.push_back(picture);
  rgb.blueprint.trailing = {1};
  const std::string rgbText = img::writeSidecar(rgb);
  // An RGB sidecar carries no palette key at all.
  EXPECT_EQ(rgbText.find("palette"), std::string::npos) << rgbText;
  expectSameSidecar(img::readSidecar(rgbText), rgb);
}

// Stored names keep their bytes: a byte outside UTF-8 and '%' are written
// as %XX, and a '%' without two hex digits after it stands for itself.
TEST(ArcimgSidecar, NamesThatAreNotUtf8ComeBackByteForByte) {
  img::Sidecar sidecar = fullSidecar();
  // The literal is split after "\xe4" because a hex escape would otherwise swallow the following
  // "f" as another hex digit.
  sidecar.image = "K\xe4" "fer%41.sti";
  sidecar.files[0] = "K\xe4" "fer \xc3\xa4 \xed\xa0\x80 %-000.png";
  const std::string text = img::writeSidecar(sidecar);
  // 0xE4 is not UTF-8 on its own, so it becomes %E4, and "%41" becomes "%2541" so that reading it
  // back cannot turn it into "A".
  EXPECT_NE(text.find("\"image\": \"K%E4fer%2541.sti\""), std::string::npos) << text;
  // The valid pair "\xc3\xa4" stays raw, while "\xed\xa0\x80" encodes a surrogate, which UTF-8
  // forbids, so each of its three bytes is escaped.
  EXPECT_NE(text.find("\"file\":\"K%E4fer \xc3\xa4 %ED%A0%80 %25-000.png\""), std::string::npos) << text;
  const img::Sidecar back = img::readSidecar(text);
  EXPECT_EQ(back.image, sidecar.image);
  EXPECT_EQ(back.files, sidecar.files);

  std::string plain = text;
  const std::string escaped = "K%E4fer \xc3\xa4 %ED%A0%80 %25-000.png";
  // "50% off" has a space after its "%", not two hex digits, so the reader keeps the "%" as it
  // stands.
  plain.replace(plain.find(escaped), escaped.size(), "50% off.png");
  EXPECT_EQ(img::readSidecar(plain).files[0], "50% off.png");
}

// What makes a good sidecar's text a damaged one.
using SidecarDamage = std::function<std::string(const std::string& good)>;

// Ignores the good text and returns a fixed one.
SidecarDamage whole(std::string text) {
  return [text](const std::string&) { return text; };
}
// A search text that is absent fails the EXPECT and leaves the good text unchanged, so that the
// case is also reported as accepted.
SidecarDamage replacing(std::string from, std::string to) {
  return [from, to](const std::string& good) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
}

// message is compared as a prefix, so a row may leave off the rest of the reader's detail.
struct DamagedSidecar {
  int line;
  SidecarDamage damage;
  std::string message;  // how the message starts
};

// Each damage is applied to the sidecar written from fullSidecar, so every search text must appear
// in that exact output, spacing included: top-level keys carry a space after the colon and nested
// ones do not.
const DamagedSidecar kDamagedSidecars[] = {
    {__LINE__, whole(""), "not valid JSON"},
    {__LINE__, whole("[1, 2]"), "not a JSON object"},
    {__LINE__, [](const std::string& good) { return good.substr(0, good.size() / 2); }, "not valid JSON"},
    {__LINE__, replacing("\"arcimg sidecar\"", "\"other\""), "format: not \"arcimg sidecar\""},
    {__LINE__, replacing("\"version\": 1", "\"version\": 2"), "version: not 1"},
    {__LINE__, replacing("\"storedSize\":77", "\"storedSize\":-1"), "header.storedSize: expected a whole number from 0 to 4294967295"},
    {__LINE__, replacing("\"x\":-32768", "\"x\":-32769"), "subImages[0].x: expected a whole number from -32768 to 32767"},
    {__LINE__, replacing("\"width\":65535", "\"width\":1.5"), "subImages[0].width: expected a whole number from 0 to 65535"},
    {__LINE__, replacing("\"width\":65535", "\"width\":\"7\""), "subImages[0].width: expected a whole number"},
    {__LINE__, replacing("\"digest\"", "\"digestive\""), "subImages[0]: no member \"digest\""},
    {__LINE__, replacing("\"digest\":\"fedcba9876543210\"", "\"digest\":\"fedcba98765432\""), "subImages[0].digest: expected 16 hex digits"},
    {__LINE__, replacing("\"trailing\": \"dead\"", "\"trailing\": \"dxad\""), "trailing: expected hex digits"},
    {__LINE__, replacing("\"Gun01-000.png\"", "\"../Gun01-000.png\""), "subImages[0].file: expected a file name without a folder"},
    {__LINE__, replacing("\"Gun01-000.png\"", "\"C:Gun01-000.png\""), "subImages[0].file: expected a file name without a folder"},
    {__LINE__, replacing("\"file\":null", "\"file\": 3"), "subImages[1].file: expected a file name or null"},
    {__LINE__, replacing("\"Gun01-000.png\"", "\"Gun01\\u0000.png\""), "subImages[0].file: expected a file name without a folder"},
    {__LINE__, replacing("\"Gun01-000.png\"", "\"Gun01%00.png\""), "subImages[0].file: expected a file name without a folder"},
    {__LINE__, replacing("[5,", "[5,6,"), "subImages[0].opaqueZeros[1]: expected [first, count]"},
    {__LINE__, replacing("\"numberOfFrames\":248", "\"numberOfFrames\": 256"),
     "subImages[0].appData.numberOfFrames: expected a whole number from 0 to 255"},
    {__LINE__, replacing("\"subImages\": [", "\"subImages\": {\"a\": 1}, \"x\": ["), "subImages: expected an array"},
};

// Damaged sidecars: each is refused with where and what.
class ArcimgDamagedSidecars : public ::testing::TestWithParam<DamagedSidecar> {};

// Only img::Error counts as a refusal; any other exception escapes to gtest and is reported as an
// error, and acceptance is flagged explicitly.
TEST_P(ArcimgDamagedSidecars, AreRefusedSayingWhere) {
  const DamagedSidecar& c = GetParam();
  SCOPED_CASE_TRACE(c);
  try {
    img::readSidecar(c.damage(img::writeSidecar(fullSidecar())));
    ADD_FAILURE() << "accepted: " << c.message;
  } catch (const img::Error& error) {
    // When the real message is shorter than the expected prefix, substr returns the whole message,
    // which then differs.
    EXPECT_EQ(error.message.substr(0, c.message.size()), c.message);
  }
}
INSTANTIATE_TEST_SUITE_P(Each, ArcimgDamagedSidecars, ::testing::ValuesIn(kDamagedSidecars), slftest::CaseLine());

TEST(ArcimgPage, NamesAreEscapedAndLinksRelativeAndEncoded) {
  img::PageImage image;
  // The name holds a backslash and every HTML-special character, and the sidecar path holds a
  // slash, to test escaping and encoding separately.
  image.name = "tiles\\<b>&\"quote\"'.sti";
  image.sidecar = "tiles/<b>&\"quote\"'.sti.json";
  image.size = 12345;
  // The first sub-image is 4 by 2 at -3, -1; the second has no file.
  image.subImages = {{"tiles/a b#1.png", 4, 2, -3, -1, {}}, {"", 0, 0, 0, 0, {}}};
  // One animation of 2 frames that starts at sub-image 0.
  image.animations = {{0, 2}};
  const std::string page = img::renderPage({image});
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // The visible name is HTML-escaped and keeps its backslash, while the href below percent-encodes
  // the same characters and keeps the slash as a path separator.
  EXPECT_NE(page.find("tiles\\&lt;b&gt;&amp;&quot;quote&quot;&#39;.sti</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("href=\"tiles/%3Cb%3E%26%22quote%22%27.sti.json\""), std::string::npos) << page;
  EXPECT_NE(page.find("src=\"tiles/a%20b%231.png\""), std::string::npos) << page;
  // Sizes are printed with thousands separators.
  EXPECT_NE(page.find("12,345 bytes"), std::string::npos);
  EXPECT_NE(page.find("2 sub-images"), std::string::npos);
  EXPECT_NE(page.find("1 animation: 2 frames from sub-image 0"), std::string::npos) << page;
  EXPECT_NE(page.find("image-rendering: pixelated"), std::string::npos);
  // Nothing from elsewhere, and no script.
  EXPECT_EQ(page.find("http"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // The box holds the origin and the picture: from -3, -1 to 1, 1 (the
  // origin's pixel), 4 by 2, enlarged 8 times (32 pixels fit in 128).
  EXPECT_NE(page.find("style=\"width: 32px; height: 16px\""), std::string::npos) << page;
  EXPECT_NE(page.find("style=\"left: 0px; top: 0px; width: 32px; height: 16px\""), std::string::npos) << page;
  // The picture starts at the box's left edge (x = -3), so it sits at 0, 0; the origin lies (0 -
  // -3) * 8 = 24 pixels to the right and (0 - -1) * 8 = 8 pixels down.
  EXPECT_NE(page.find("class=\"origin\" style=\"left: 24px; top: 8px\""), std::string::npos) << page;
}

}  // namespace
