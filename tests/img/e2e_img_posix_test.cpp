// arcimg's output read by other programs, and the README's example for
// pictures run as printed: ImageMagick reads the PNG files, headless
// Chromium shows index.html with every picture loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/png.h"
#include "sti/sti.h"
#include "run_img.h"
#include "support/cases.h"
#include "support/process.h"
#include "support/sti_writer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using slftest::readFile;
using slftest::writeFile;

const std::string kSourceDir = ARCDIG_SOURCE_DIR;

// The program's full path when it is on PATH, else empty.
std::string findProgram(const std::string& name) {
  const slftest::ProcessResult found = slftest::runProcess("/bin/sh", {"-c", "command -v " + name});
  std::string path = found.out.substr(0, found.out.find('\n'));
  return found.exitStatus == 0 ? path : std::string();
}

using imgtest::runImg;

void copyExamples(const slftest::TempDir& dir) {
  for (const auto& item : fs::directory_iterator(kSourceDir + "/examples")) {
    fs::copy_file(item.path(), dir / item.path().filename().string());
  }
}

// The lines of the README's block that follows `heading`.
std::string readmeBlockAfter(const std::string& heading) {
  std::istringstream readme(readFile(kSourceDir + "/README.md"));
  std::string script;
  bool afterHeading = false, inBlock = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == heading) afterHeading = true;
    if (afterHeading && !inBlock && line == "```bash") {
      inBlock = true;
    } else if (inBlock && line.rfind("```", 0) == 0) {
      break;
    } else if (inBlock) {
      script += line + "\n";
    }
  }
  return script;
}

// ImageMagick, another PNG reader, sees the palette images as arcimg wrote
// them: their size, 256 colours, and the same pixels in the same colours.
TEST(ArcimgOtherReaders, ImageMagickReadsTheExportedPngFiles) {
  const std::string identify = findProgram("identify");
  const std::string convert = findProgram("convert");
  if (identify.empty() || convert.empty()) GTEST_SKIP() << "ImageMagick is not installed (scripts/test installs it)";
  slftest::TempDir dir;
  writeFile(dir / "guy.sti", stitest::sampleSti8());
  writeFile(dir / "title.sti", stitest::sampleSti16());
  ASSERT_EQ(runImg({"export", "guy.sti", "title.sti"}, dir.path()).exitStatus, 0);

  slftest::ProcessResult described = slftest::runProcess(
      identify, {"-format", "%w %h %[png:IHDR.color_type] %[png:PLTE.number_colors] %[png:tRNS]\n",
                 dir / "guy-003.png"});
  ASSERT_EQ(described.exitStatus, 0) << described.err;
  EXPECT_EQ(described.out, "128 4 3 (Indexed) 256 chunk was found\n");
  described = slftest::runProcess(identify, {"-format", "%w %h %r\n", dir / "title.png"});
  EXPECT_EQ(described.out, "4 3 DirectClass sRGB \n") << described.out;

  // Row 0 of the wide sub-image holds indices 1..128 in order: ImageMagick
  // gives each pixel its palette colour; index 0 elsewhere is transparent.
  const slftest::ProcessResult pixels = slftest::runProcess(convert, {dir / "guy-003.png", "-depth", "8", "rgba:-"});
  ASSERT_EQ(pixels.exitStatus, 0) << pixels.err;
  ASSERT_EQ(pixels.out.size(), 128u * 4 * 4);
  const std::array<std::uint8_t, 768> palette = stitest::samplePalette();
  const std::vector<stitest::SubImage> subImages = stitest::sampleSubImages();
  for (std::size_t pixel = 0; pixel < 128 * 4; ++pixel) {
    const std::uint8_t index = subImages[3].indices[pixel];
    const auto* rgba = reinterpret_cast<const unsigned char*>(&pixels.out[pixel * 4]);
    EXPECT_EQ(rgba[3], index == 0 ? 0 : 255) << pixel;
    if (index != 0) {
      EXPECT_EQ(rgba[1], palette[3 * std::size_t{index} + 1]) << pixel;
    }
  }
}

// index.html in headless Chromium: a check placed after the page's own
// content writes, once the page has loaded, the number of pictures and
// those that did not load into the DOM that Chromium prints.
TEST(ArcimgPage, EveryPictureLoadsInABrowser) {
  std::string chromium = findProgram("chromium");
  if (chromium.empty()) chromium = findProgram("chromium-browser");
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test installs it)";
  slftest::TempDir dir;
  copyExamples(dir);
  ASSERT_EQ(runImg({"export", "-a", "pictures.slf", "*", "-d", "out"}, dir.path()).exitStatus, 0);
  const std::string page = readFile(dir / "out/index.html");
  const std::string check =
      "<script>window.addEventListener('load', () => {"
      " const images = Array.from(document.images);"
      " const broken = images.filter(i => !(i.complete && i.naturalWidth > 0)).map(i => i.getAttribute('src'));"
      " document.body.insertAdjacentHTML('beforeend',"
      " '<pre id=result>loaded ' + (images.length - broken.length) + ' of ' + images.length +"
      " (broken.length ? ' broken: ' + broken.join(' ') : '') + '</pre>'); });</script>";
  writeFile(dir / "out/checked.html", page.substr(0, page.rfind("</body>")) + check + "</body>\n</html>\n");

  // Root may run Chromium only without its sandbox; a profile of its own
  // keeps the run apart from any other.
  const slftest::ProcessResult shown = slftest::runProcess(
      chromium, {"--headless", "--disable-gpu", "--no-sandbox", "--no-first-run", "--user-data-dir=" + (dir / "profile"),
                 "--allow-file-access-from-files", "--virtual-time-budget=5000", "--dump-dom",
                 "file://" + (dir / "out/checked.html")});
  ASSERT_EQ(shown.exitStatus, 0) << shown.err;
  // pictures.slf: 8 soldier frames, 2 grass tiles, 1 load screen.
  EXPECT_NE(shown.out.find("<pre id=\"result\">loaded 11 of 11</pre>"), std::string::npos)
      << shown.out.substr(shown.out.rfind("<pre"));
}

// Opaque index-0 pixels, transparent in the PNG files, are drawn on the page
// in palette colour 0 (black in the example), as the game draws them: a
// screenshot of the page shows the first one black, and a transparent pixel
// beside it not. Where they are comes from a first run of the page with a
// script that writes the first drawing's place into the DOM.
TEST(ArcimgPage, OpaqueZerosAreDrawnAsTheGameDrawsThem) {
  std::string chromium = findProgram("chromium");
  if (chromium.empty()) chromium = findProgram("chromium-browser");
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test installs it)";
  slftest::TempDir dir;
  copyExamples(dir);
  ASSERT_EQ(runImg({"export", "-a", "pictures.slf", "anims*", "-d", "out"}, dir.path()).exitStatus, 0);
  const std::string page = readFile(dir / "out/index.html");
  const std::string measure =
      "<script>window.addEventListener('load', () => {"
      " const svg = document.querySelector('.box svg'); const box = svg.getBoundingClientRect();"
      " const first = svg.querySelector('path').getAttribute('d').match(/^M(\\d+) (\\d+)/);"
      " const scale = box.width / svg.viewBox.baseVal.width;"
      " document.body.insertAdjacentHTML('beforeend', '<pre id=place>' + [box.left, box.top, scale, first[1], first[2]]"
      ".join(' ') + '</pre>'); });</script>";
  writeFile(dir / "out/measured.html", page.substr(0, page.rfind("</body>")) + measure + "</body>\n</html>\n");
  const std::vector<std::string> common = {"--headless", "--disable-gpu", "--no-sandbox", "--no-first-run",
                                           "--user-data-dir=" + (dir / "profile"), "--allow-file-access-from-files",
                                           "--hide-scrollbars", "--force-device-scale-factor=1",
                                           "--window-size=800,600", "--virtual-time-budget=5000"};
  std::vector<std::string> arguments = common;
  arguments.insert(arguments.end(), {"--dump-dom", "file://" + (dir / "out/measured.html")});
  const slftest::ProcessResult measured = slftest::runProcess(chromium, arguments);
  ASSERT_EQ(measured.exitStatus, 0) << measured.err;
  const std::size_t at = measured.out.find("<pre id=\"place\">");
  ASSERT_NE(at, std::string::npos) << measured.out;
  std::istringstream place(measured.out.substr(at + 16));
  double left = 0, top = 0, scale = 0, x = 0, y = 0;
  place >> left >> top >> scale >> x >> y;
  ASSERT_GT(scale, 0) << measured.out.substr(at);

  arguments = common;
  arguments.insert(arguments.end(), {"--screenshot=" + (dir / "shot.png"), "file://" + (dir / "out/index.html")});
  const slftest::ProcessResult shot = slftest::runProcess(chromium, arguments);
  ASSERT_EQ(shot.exitStatus, 0) << shot.err;
  const std::string text = readFile(dir / "shot.png");
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const platform::PngPicture screen = platform::decodePng(bytes.data(), bytes.size(), 1u << 24);
  const std::size_t channels = screen.colour == platform::PngPicture::Colour::Rgba ? 4 : 3;
  const auto colourAt = [&](double pixelX, double pixelY) {
    const auto column = static_cast<std::size_t>(left + (pixelX + 0.5) * scale);
    const auto row = static_cast<std::size_t>(top + (pixelY + 0.5) * scale);
    const std::uint8_t* sample = &screen.samples[(row * screen.width + column) * channels];
    return std::array<std::uint8_t, 3>{sample[0], sample[1], sample[2]};
  };
  EXPECT_EQ(colourAt(x, y), (std::array<std::uint8_t, 3>{0, 0, 0}));
  // The pixel left of it: transparent, the checkerboard shows through.
  EXPECT_NE(colourAt(x - 1, y), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

std::vector<sti::Frame> framesOf(const std::string& path) {
  const std::string text = readFile(path);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return sti::split(sti::parse(bytes.data(), bytes.size())).frames;
}

// The shipped example's pictures exported into `dir`/p.
void exportExamples(const slftest::TempDir& dir) {
  copyExamples(dir);
  ASSERT_EQ(runImg({"export", "-a", "pictures.slf", "*", "-d", "p"}, dir.path()).exitStatus, 0);
}

// ImageMagick's default save of an edited frame writes a palette of the
// colours used, in its own order: import maps it back onto the image's.
TEST(ArcimgEditors, ImageMagicksReducedPaletteIsTaken) {
  const std::string convert = findProgram("convert");
  const std::string identify = findProgram("identify");
  if (convert.empty() || identify.empty()) GTEST_SKIP() << "ImageMagick is not installed (scripts/test installs it)";
  slftest::TempDir dir;
  exportExamples(dir);
  const slftest::ProcessResult edited = slftest::runProcess(
      convert, {dir / "p/anims/soldier-003.png", "-fill", "#469632", "-draw", "point 5,5", dir / "p/anims/soldier-003.png"});
  ASSERT_EQ(edited.exitStatus, 0) << edited.err;
  const slftest::ProcessResult described = slftest::runProcess(
      identify, {"-format", "%[png:IHDR.color_type] %[png:PLTE.number_colors]", dir / "p/anims/soldier-003.png"});
  EXPECT_EQ(described.out.substr(0, 14), "3 (Indexed) 6") << described.out;  // 6 of 256 entries

  const slftest::ProcessResult imported = runImg({"import", "-o", "edited.sti", "p/anims/soldier.sti.json"}, dir.path());
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  fs::remove_all(dir / "p");
  ASSERT_EQ(runImg({"export", "-a", "pictures.slf", "anims*", "-d", "p"}, dir.path()).exitStatus, 0);
  ASSERT_EQ(runImg({"import", "-o", "original.sti", "p/anims/soldier.sti.json"}, dir.path()).exitStatus, 0);
  const std::vector<sti::Frame> before = framesOf(dir / "original.sti");
  std::vector<sti::Frame> after = framesOf(dir / "edited.sti");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[3].indices[5 * 12 + 5], 5);  // #469632 is entry 5
  after[3].indices[5 * 12 + 5] = before[3].indices[5 * 12 + 5];
  EXPECT_EQ(after, before);
}

// Pillow's remap_palette reorders the entries (transparency moves along):
// the image comes back byte for byte.
TEST(ArcimgEditors, PillowsReorderedPaletteGivesTheImageBack) {
  if (slftest::runProcess("/usr/bin/python3", {"-c", "import PIL"}).exitStatus != 0) {
    GTEST_SKIP() << "Debian's python3-pil is not installed (scripts/test installs it)";
  }
  slftest::TempDir dir;
  exportExamples(dir);
  const slftest::ProcessResult reordered = slftest::runProcess(
      "/usr/bin/python3",
      {"-c",
       "import sys\nfrom PIL import Image\nfor path in sys.argv[1:]:\n"
       "    image = Image.open(path)\n    image.remap_palette(list(range(255, -1, -1))).save(path)\n",
       dir / "p/anims/soldier-000.png", dir / "p/anims/soldier-006.png"});
  ASSERT_EQ(reordered.exitStatus, 0) << reordered.err;
  const std::vector<std::uint8_t> bytes = [&] {
    const std::string text = readFile(dir / "p/anims/soldier-000.png");
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  const platform::PngPicture picture = platform::decodePng(bytes.data(), bytes.size(), 1u << 20);
  ASSERT_EQ(picture.paletteAlpha.size(), 256u);  // entry 255 is the transparent one now
  EXPECT_EQ(picture.paletteAlpha[255], 0);

  const slftest::ProcessResult imported = runImg({"import", "p/anims/soldier.sti.json"}, dir.path());
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  ASSERT_EQ(runImg({"export", "-a", "pictures.slf", "anims*", "-d", "q"}, dir.path()).exitStatus, 0);
  ASSERT_EQ(runImg({"import", "q/anims/soldier.sti.json"}, dir.path()).exitStatus, 0);
  EXPECT_TRUE(readFile(dir / "p/anims/soldier.sti") == readFile(dir / "q/anims/soldier.sti"));
}

// GIMP 2.10, in batch mode (about 10 s), on an indexed edit: it keeps all
// 256 entries in order and index 0 transparent, and its save comes back as
// drawn.
TEST(ArcimgEditors, GimpsIndexedEditIsTaken) {
  const std::string gimp = findProgram("gimp");
  if (gimp.empty()) GTEST_SKIP() << "GIMP is not installed";
  slftest::TempDir dir;
  exportExamples(dir);
  const std::string png = dir / "p/anims/soldier-003.png";
  const std::string script =
      "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"" + png + "\" \"" + png + "\")))"
      " (drawable (car (gimp-image-get-active-drawable image))))"
      // Index 5, opaque: GIMP loads the picture as indexed with alpha.
      " (gimp-drawable-set-pixel drawable 5 5 2 #(5 255))"
      " (file-png-save-defaults RUN-NONINTERACTIVE image drawable \"" + png + "\" \"" + png + "\")"
      " (gimp-quit 0))";
  const slftest::ProcessResult edited = slftest::runProcess(
      gimp, {"-i", "-n", "-d", "-f", "--batch-interpreter=plug-in-script-fu-eval", "-b", script});
  ASSERT_EQ(edited.exitStatus, 0) << edited.err;
  const std::string text = readFile(png);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const platform::PngPicture picture = platform::decodePng(bytes.data(), bytes.size(), 1u << 20);
  EXPECT_EQ(picture.colour, platform::PngPicture::Colour::Indexed);
  EXPECT_EQ(picture.palette.size(), 256u);
  ASSERT_FALSE(picture.paletteAlpha.empty());
  EXPECT_EQ(picture.paletteAlpha[0], 0);

  const slftest::ProcessResult imported = runImg({"import", "-o", "edited.sti", "p/anims/soldier.sti.json"}, dir.path());
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  ASSERT_EQ(runImg({"export", "-a", "pictures.slf", "anims*", "-d", "q"}, dir.path()).exitStatus, 0);
  ASSERT_EQ(runImg({"import", "-o", "original.sti", "q/anims/soldier.sti.json"}, dir.path()).exitStatus, 0);
  const std::vector<sti::Frame> before = framesOf(dir / "original.sti");
  std::vector<sti::Frame> after = framesOf(dir / "edited.sti");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[3].indices[5 * 12 + 5], 5);
  after[3].indices[5 * 12 + 5] = before[3].indices[5 * 12 + 5];
  EXPECT_EQ(after, before);
}

// Frames drawn apart and saved by ImageMagick as PNG8 with one -remap each
// hold only the colours they use: a new image takes them, in their own
// colours, or in the image's palette with --palette.
TEST(ArcimgEditors, ImageMagickFramesMadeWithOneRemapMakeANewImage) {
  const std::string convert = findProgram("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed (scripts/test installs it)";
  slftest::TempDir dir;
  exportExamples(dir);
  // Entries 5, 10 and 11 of the soldier's palette.
  const std::vector<std::vector<std::string>> commands = {
      {"-size", "1x1", "xc:#469632", "xc:#c8281e", "xc:#283ca0", "+append", "colours.png"},
      {"-size", "4x4", "xc:#469632", "-remap", "colours.png", "PNG8:a.png"},
      {"-size", "4x4", "xc:#c8281e", "-fill", "#283ca0", "-draw", "point 1,1", "-remap", "colours.png", "PNG8:b.png"},
  };
  for (const std::vector<std::string>& arguments : commands) {
    slftest::ProcessOptions inside;
    inside.workingDirectory = dir.path();
    const slftest::ProcessResult made = slftest::runProcess(convert, arguments, inside);
    ASSERT_EQ(made.exitStatus, 0) << made.err;
  }
  slftest::ProcessResult result = runImg({"import", "-o", "new.sti", "a.png", "b.png"}, dir.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::vector<sti::Frame> frames = framesOf(dir / "new.sti");
  ASSERT_EQ(frames.size(), 2u);
  // The first picture's one colour after black (entry 0 draws transparent).
  EXPECT_EQ(frames[0].indices, std::vector<std::uint8_t>(16, 1));
  std::vector<std::uint8_t> second(16, 2);
  second[5] = 3;
  EXPECT_EQ(frames[1].indices, second);

  result = runImg({"import", "-f", "-o", "new.sti", "--palette=p/anims/soldier.gpl", "a.png", "b.png"}, dir.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  frames = framesOf(dir / "new.sti");
  EXPECT_EQ(frames[0].indices, std::vector<std::uint8_t>(16, 5));
  second.assign(16, 10);
  second[5] = 11;
  EXPECT_EQ(frames[1].indices, second);
}

// The README's example for pictures, as printed, inside a copy of examples/:
// the edited pixel reaches the archive, and nothing else changes.
// Import reads the pictures of the sidecars that follow ahead, while it
// writes an image; what it reads there is used only if the file is still
// the one at its path when it comes to it. Here b.sti.json's first picture
// is a link to a.sti, which holds a PNG until the import of a.sti.json
// before it replaces a.sti: the picture must then be read as it is now, an
// STI file, and refused. a's picture is large, so that the picture of b is
// read ahead long before a.sti is written.
TEST(ArcimgImport, APictureReadAheadAndChangedSinceIsReadAgain) {
  slftest::TempDir dir;
  platform::PngPicture large;
  large.width = 2000;
  large.height = 2000;
  large.colour = platform::PngPicture::Colour::Indexed;
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<std::uint8_t>(i);
    large.palette.push_back({level, level, level});
  }
  for (std::size_t i = 0; i < std::size_t{large.width} * large.height; ++i) {
    large.samples.push_back(static_cast<std::uint8_t>(1 + (i * 7 + i / 2000) % 200));
  }
  const std::vector<std::uint8_t> largePng = platform::encodePng(large);
  writeFile(dir / "large.png", std::string(largePng.begin(), largePng.end()));
  ASSERT_EQ(runImg({"import", "-o", "a.sti", "large.png"}, dir.path()).exitStatus, 0);
  writeFile(dir / "b.sti", stitest::sampleSti8());
  ASSERT_EQ(runImg({"export", "a.sti", "b.sti"}, dir.path()).exitStatus, 0);
  fs::rename(dir / "b-000.png", dir / "a.sti");
  fs::create_symlink("a.sti", dir / "b-000.png");

  const slftest::ProcessResult result = runImg({"import", "-f", "a.sti.json", "b.sti.json"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "arcimg: Damaged PNG 'b-000.png': not a PNG file\n");
  EXPECT_EQ(readFile(dir / "a.sti").substr(0, 4), "STCI");
}

TEST(ArcimgReadme, EditingAPictureRunsAsPrinted) {
  const std::string script = readmeBlockAfter("### Editing a picture");
  ASSERT_NE(script.find("arcimg import --remap"), std::string::npos) << script;
  if (findProgram("convert").empty()) GTEST_SKIP() << "ImageMagick is not installed (scripts/test installs it)";
  slftest::TempDir dir;
  copyExamples(dir);
  const std::string programs = fs::path(ARCIMG_BINARY).parent_path().string() + ":" +
                               fs::path(ARCPACK_BINARY).parent_path().string();
  slftest::ProcessOptions inside;
  inside.workingDirectory = dir.path();
  const slftest::ProcessResult run =
      slftest::runProcess("/bin/bash", {"-ec", "PATH=" + programs + ":$PATH\n" + script}, inside);
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("replaced tiles\\grass.sti\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("3 entries, no problems found\n"), std::string::npos) << run.out;

  // The tile in the archive now: only pixel (20, 10) of its first sub-image
  // differs from the shipped one, and holds palette entry 5.
  const auto tileFrom = [&dir](const std::string& archive, const std::string& folder) {
    EXPECT_EQ(runImg({"export", "-a", archive, "tiles*", "-d", folder}, dir.path()).exitStatus, 0);
    EXPECT_EQ(runImg({"import", folder + "/tiles/grass.sti.json"}, dir.path()).exitStatus, 0);
    const std::string text = readFile(dir / (folder + "/tiles/grass.sti"));
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return sti::split(sti::parse(bytes.data(), bytes.size())).frames;
  };
  const std::vector<sti::Frame> before = tileFrom(kSourceDir + "/examples/pictures.slf", "before");
  std::vector<sti::Frame> after = tileFrom("pictures.slf", "after");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].indices[10 * 40 + 20], 5);
  after[0].indices[10 * 40 + 20] = before[0].indices[10 * 40 + 20];
  EXPECT_EQ(after, before);
}

// The manual page's examples, as printed (groff escapes undone), one after
// the other inside a copy of examples/: each ends with status 0, and the
// image made from two exported frames holds them.
TEST(ArcimgManualPage, ExamplesRunOnTheShippedArchives) {
  std::istringstream page(readFile(kSourceDir + "/docs/arcimg.1"));
  std::vector<std::string> commands;
  bool inExamples = false, inLines = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) inExamples = line == ".SH EXAMPLES";
    if (!inExamples) continue;
    if (line == ".nf" || line == ".fi") {
      inLines = line == ".nf";
      continue;
    }
    if (!inLines) continue;
    for (const auto& [escape, text] : {std::pair<std::string, std::string>{"\\-", "-"}, {"\\(aq", "'"}}) {
      for (std::size_t at; (at = line.find(escape)) != std::string::npos;) line.replace(at, escape.size(), text);
    }
    commands.push_back(line);
  }
  ASSERT_GE(commands.size(), 4u);
  slftest::TempDir dir;
  copyExamples(dir);
  const std::string programs = fs::path(ARCIMG_BINARY).parent_path().string();
  slftest::ProcessOptions inside;
  inside.workingDirectory = dir.path();
  for (const std::string& command : commands) {
    ASSERT_EQ(command.rfind("arcimg ", 0), 0u) << command;
    const slftest::ProcessResult run = slftest::runProcess("/bin/bash", {"-ec", "PATH=" + programs + ":$PATH\n" + command}, inside);
    EXPECT_EQ(run.exitStatus, 0) << command << "\n" << run.out << run.err;
  }
  const std::string made = readFile(dir / "walk.sti");
  const std::vector<std::uint8_t> bytes(made.begin(), made.end());
  EXPECT_EQ(sti::split(sti::parse(bytes.data(), bytes.size())).frames.size(), 2u);
}

// An archive named where an image is expected: the message, then a line that
// shows the command with -a; a damaged image of any other name gets none.
struct MistakenImage {
  int line;
  std::string name;
  std::vector<std::string> arguments;
  std::string err;
};
CASES_PRINT_AS_THEIR_NAME(MistakenImage)

const MistakenImage kMistakenImages[] = {
    {__LINE__, "an archive to export", {"export", "pictures.slf"},
     "arcimg: Damaged image 'pictures.slf': not an STI image (no STCI signature)\n"
     "An archive's pictures are named after -a: arcimg export -a pictures.slf '*'\n"},
    {__LINE__, "an archive in capitals for info", {"info", "PICTURES.SLF"},
     "arcimg: Damaged image 'PICTURES.SLF': not an STI image (no STCI signature)\n"
     "An archive's pictures are named after -a: arcimg info -a PICTURES.SLF '*'\n"},
    {__LINE__, "a damaged image", {"export", "broken.sti"},
     "arcimg: Damaged image 'broken.sti': the file ends inside the 64-byte header\n"},
};

class ArcimgMistakes : public ::testing::TestWithParam<MistakenImage> {};

TEST_P(ArcimgMistakes, AnArchiveWithoutDashAIsAnsweredWithTheCommand) {
  const MistakenImage& c = GetParam();
  SCOPED_CASE_TRACE(c);
  slftest::TempDir dir;
  copyExamples(dir);
  writeFile(dir / "broken.sti", "STCI");
  fs::copy_file(dir / "pictures.slf", dir / "PICTURES.SLF");
  const slftest::ProcessResult run = runImg(c.arguments, dir.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, c.err);
}
INSTANTIATE_TEST_SUITE_P(Each, ArcimgMistakes, ::testing::ValuesIn(kMistakenImages), slftest::CaseName());

}  // namespace
