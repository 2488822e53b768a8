// import: an STI file rebuilt from a sidecar and its PNG files, or made new
// from PNG files.
#include <algorithm>
#include <optional>

#include "arcimg/import_checks.h"
#include "arcimg/names.h"
#include "arcimg/output.h"
#include "arcimg/palette_file.h"
#include "arcimg/picture.h"
#include "arcimg/read_ahead.h"
#include "arcimg/rebuild.h"
#include "arcimg/remap.h"
#include "arcimg/sidecar.h"
#include "arcimg/sources.h"

namespace img {
namespace {

using Colour = platform::PngPicture::Colour;

// A new 16-bit image from a picture, whose samples are let go as soon as
// they are narrowed: memory holds at most the samples and the narrowed
// pixels, or the narrowed pixels twice.
sti::Image image16Of(NamedPicture&& named) {
  sti::Frame16 frame = narrowedFrame(named.picture);
  named.picture.samples = std::vector<std::uint8_t>();
  return sti::fromFrame16(frame);
}

// The frames of an 8-bit image from its pictures, each mapped onto the
// image's palette by colour (remapOntoPalette). RGB pictures are refused
// unless `takeRgb`. Sub-images without a picture keep the blueprint's size
// and no pixels.
class FrameCollector {
 public:
  FrameCollector(const sti::Palette& palette, bool takeRgb) : palette_(palette), takeRgb_(takeRgb) {}

  void addEmpty(std::uint16_t width, std::uint16_t height) { frames_.push_back(sti::Frame{width, height, {}}); }

  void add(NamedPicture named) {
    if (named.picture.colour != Colour::Indexed && !takeRgb_) throw notIndexedError(named.path);
    frames_.push_back(frameOnPalette(std::move(named.picture), palette_, named.path));
  }

  std::vector<sti::Frame> frames() { return std::move(frames_); }
  const sti::Palette& palette() const { return palette_; }

 private:
  sti::Palette palette_;
  bool takeRgb_;
  std::vector<sti::Frame> frames_;
};

platform::Placement placementOf(const std::string& path, OutputFiles& output) {
  const std::optional<platform::Placement> placement = output.placementFor(path);
  if (!placement) throw keptFileError(path);
  return *placement;
}

// The image arcimg makes at `path`, for the errors of the STI core: "Can't
// make image 'PATH': DETAIL".
ImageAtHand imageMade(const std::string& path) { return ImageAtHand{"Can't make image", path}; }

// Where the image of the sidecar at `sidecarPath` goes: -o, or beside the
// sidecar without its ".json".
std::string imagePathOf(const std::string& sidecarPath, const CommandLine& commandLine) {
  return commandLine.output ? *commandLine.output : sidecarPath.substr(0, sidecarPath.size() - 5);
}

void writeImage(const std::string& path, platform::Placement placement, const sti::Image& image, OutputFiles& output) {
  output.write(path, placement, checkedBytes(image));
}

// The sidecar at `path`, read now.
Sidecar sidecarAt(const std::string& path, platform::FileSystem& fileSystem) {
  const std::vector<std::uint8_t> text = readWholeFile(path, fileSystem);
  try {
    return readSidecar(reinterpret_cast<const char*>(text.data()), text.size());
  } catch (const Error& error) {
    throw fileError("Damaged sidecar", path, error.message);
  }
}

// The image of sidecar number `index` of the command line, its inputs as
// `ahead` read them where it did.
void importWithSidecar(std::size_t index, const CommandLine& commandLine, Run& run, ReadAhead& ahead) {
  const std::string& sidecarPath = commandLine.operands[index];
  std::optional<Sidecar> readAhead = ahead.sidecar(index, sidecarPath);
  Sidecar sidecar = readAhead ? std::move(*readAhead) : sidecarAt(sidecarPath, run.fileSystem);
  if (!readAhead) ahead.sidecarReadHere(index, sidecarPath, sidecar.files);
  const std::string outPath = imagePathOf(sidecarPath, commandLine);
  OutputFiles output(run, commandLine.force, commandLine.verbose);
  const platform::Placement placement = placementOf(outPath, output);
  const std::string folder(folderPart(sidecarPath));
  refuseExtraPicture(sidecar, folder, run.fileSystem);
  const sti::Image image = imageFromSidecar(
      sidecar, sidecarPath, folder, commandLine.remap,
      [&](std::size_t file, const std::string& path) { return ahead.picture(index, file, path).picture; },
      [&](const std::string& warning) { run.warn(warning); });
  writeImage(outPath, placement, image, output);
}

// The palette --palette names, if any.
std::optional<sti::Palette> givenPalette(const CommandLine& commandLine, platform::FileSystem& fileSystem) {
  if (!commandLine.palette) return std::nullopt;
  const std::vector<std::uint8_t> bytes = readWholeFile(*commandLine.palette, fileSystem);
  try {
    return readPaletteFile(bytes);
  } catch (const Error& error) {
    throw fileError("Not a palette", *commandLine.palette, error.message);
  }
}

void importNew(const CommandLine& commandLine, Run& run) {
  const std::string& outPath = *commandLine.output;
  OutputFiles output(run, commandLine.force, commandLine.verbose);
  const platform::Placement placement = placementOf(outPath, output);
  std::vector<NamedPicture> pictures;
  for (const std::string& path : commandLine.operands) pictures.push_back(readPng(path, run.fileSystem));

  const std::optional<sti::Palette> given = givenPalette(commandLine, run.fileSystem);
  sti::Image image;
  if (!given && pictures.size() == 1 && pictures.front().picture.colour != Colour::Indexed) {
    image = image16Of(std::move(pictures.front()));
  } else {
    std::vector<const platform::PngPicture*> all;
    for (const NamedPicture& named : pictures) all.push_back(&named.picture);
    FrameCollector collector(given ? *given : paletteOfPictures(all), given.has_value());
    std::vector<std::pair<std::int16_t, std::int16_t>> offsets;
    for (NamedPicture& named : pictures) {
      // Several pictures make an 8-bit image; a 16-bit one holds one.
      if (!given && named.picture.colour != Colour::Indexed) {
        throw Error{"Not an indexed-colour picture '" + named.path + "'",
                    "Several pictures make an 8-bit image: keep each PNG in indexed colour, or give "
                    "--palette=FILE to map their colours onto its palette."};
      }
      std::pair<std::int16_t, std::int16_t> offset{0, 0};
      if (named.picture.offset) {
        const auto [x, y] = *named.picture.offset;
        if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) {
          throw fileError("Offset out of the range -32768 to 32767", named.path);
        }
        offset = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
      }
      offsets.push_back(offset);
      collector.add(std::move(named));
    }
    const std::vector<sti::Frame> frames = collector.frames();
    image = sti::fromFrames(collector.palette(), frames, offsets);
  }
  writeImage(outPath, placement, image, output);
}

}  // namespace

void importImage(const CommandLine& commandLine, Run& run) {
  if (isSidecarName(commandLine.operands.front())) {
    // Each image on its own: a problem with one is reported and the next
    // is imported.
    ReadAhead ahead(commandLine.operands, run.fileSystem);
    for (std::size_t index = 0; index < commandLine.operands.size(); ++index) {
      run.attempt([&] { importWithSidecar(index, commandLine, run, ahead); },
                  imageMade(imagePathOf(commandLine.operands[index], commandLine)));
    }
  } else {
    run.attempt([&] { importNew(commandLine, run); }, imageMade(*commandLine.output));
  }
}

}  // namespace img
