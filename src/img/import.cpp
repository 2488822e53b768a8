// import: an STI file rebuilt from a sidecar and its PNG files, or made new
// from PNG files.
#include <algorithm>
#include <optional>

#include "img/import_checks.h"
#include "img/names.h"
#include "img/output.h"
#include "img/palette_file.h"
#include "img/picture.h"
#include "img/remap.h"
#include "img/sidecar.h"
#include "img/sources.h"

namespace img {
namespace {

using Colour = platform::PngPicture::Colour;

struct NamedPicture {
  std::string path;
  platform::PngPicture picture;
};

// The most bytes a PNG file of `size` bytes may decode to. Deflate packs at
// most 1032 bytes into one, so a picture's memory is bounded by its file's
// size (counted as decoded, 4 bytes a colour pixel), and a damaged or hostile
// header cannot make the decoder take more; but never less than 32 MiB, so
// that a well-packed picture of a size an image holds (a 1-bit 4000 x 4000
// one of 2 KB) is taken.
std::uint64_t pictureByteLimit(std::size_t size) {
  constexpr std::uint64_t kLeastBytes = 32u << 20;
  return std::max<std::uint64_t>(kLeastBytes, std::uint64_t{size} * 1032u);
}

NamedPicture readPng(const std::string& path, platform::FileSystem& fileSystem) {
  const std::vector<std::uint8_t> bytes = readWholeFile(path, fileSystem);
  constexpr std::uint64_t kMostPixels = 65535ull * 65535ull;
  NamedPicture named{path, {}};
  try {
    named.picture = platform::decodePng(bytes.data(), bytes.size(), kMostPixels, pictureByteLimit(bytes.size()));
  } catch (const platform::PngError& error) {
    throw fileError("Damaged PNG", path, error.what());
  }
  if (named.picture.width > 65535 || named.picture.height > 65535) {
    throw fileError("Picture wider or taller than 65535 pixels", path);
  }
  return named;
}

// The pixels of a picture as RGB565: colours narrowed to their high bits.
sti::Frame16 frame16Of(const NamedPicture& named) {
  const platform::PngPicture& picture = named.picture;
  sti::Frame16 frame{static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(picture.height), {}};
  const std::size_t pixels = std::size_t{picture.width} * picture.height;
  frame.rgb565.reserve(pixels);
  if (picture.colour == Colour::Indexed) {
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
      const std::uint8_t index = picture.samples[pixel];
      const std::array<std::uint8_t, 3> rgb =
          index < picture.palette.size() ? picture.palette[index] : std::array<std::uint8_t, 3>{};
      frame.rgb565.push_back(sti::rgb565Of(rgb[0], rgb[1], rgb[2]));
    }
    return frame;
  }
  const std::size_t channels = picture.colour == Colour::Rgba ? 4 : 3;
  const std::uint8_t* sample = picture.samples.data();
  for (std::size_t pixel = 0; pixel < pixels; ++pixel, sample += channels) {
    frame.rgb565.push_back(sti::rgb565Of(sample[0], sample[1], sample[2]));
  }
  return frame;
}

// A new 16-bit image from a picture, whose samples are let go as soon as
// they are narrowed: memory holds at most the samples and the narrowed
// pixels, or the narrowed pixels twice.
sti::Image image16Of(NamedPicture&& named) {
  sti::Frame16 frame = frame16Of(named);
  named.picture.samples = std::vector<std::uint8_t>();
  return sti::fromFrame16(frame);
}

Error notIndexedError(const std::string& path) {
  return Error{"Not an indexed-colour picture '" + path + "'",
               "Keep it in indexed colour with the image's palette, or give --remap to map its colours "
               "onto the palette."};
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

// The image's bytes, read back with the checks that info, export and the
// game's reader make before anything is written: whatever a sidecar says
// (sub-images sharing or overlapping data, say), a file that would be
// refused as damaged is never written.
std::vector<std::uint8_t> checkedBytes(const sti::Image& image) {
  std::vector<std::uint8_t> bytes = sti::serialize(image);
  // A 16-bit image has no sub-images: serialize has checked its header.
  if (!image.isRgb()) sti::validate(sti::parse(bytes.data(), bytes.size()));
  return bytes;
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

void importWithSidecar(const std::string& sidecarPath, const CommandLine& commandLine, Run& run) {
  const std::vector<std::uint8_t> text = readWholeFile(sidecarPath, run.fileSystem);
  Sidecar sidecar;
  try {
    sidecar = readSidecar(reinterpret_cast<const char*>(text.data()), text.size());
  } catch (const Error& error) {
    throw fileError("Damaged sidecar", sidecarPath, error.message);
  }
  const std::string outPath = imagePathOf(sidecarPath, commandLine);
  OutputFiles output(run, commandLine.force, commandLine.verbose);
  const platform::Placement placement = placementOf(outPath, output);
  const std::string folder(folderPart(sidecarPath));
  sti::Blueprint& blueprint = sidecar.blueprint;

  refuseExtraPicture(sidecar, folder, run.fileSystem);
  sti::Image image;
  if (blueprint.header.isRgb()) {
    if (sidecar.files.size() != 1) throw Error{"Damaged sidecar '" + sidecarPath + "': a 16-bit image has one picture"};
    const sti::SubImageHeader& size = blueprint.subImages.front().header;
    const sti::Frame16 frame = sidecar.files.front().empty()
                                   ? sti::Frame16{size.width, size.height, {}}
                                   : frame16Of(readPng(folder + sidecar.files.front(), run.fileSystem));
    image = sti::assemble16(blueprint, frame);
  } else {
    FrameCollector collector(blueprint.palette, commandLine.remap);
    for (std::size_t i = 0; i < sidecar.files.size(); ++i) {
      const sti::SubImageHeader& size = blueprint.subImages[i].header;
      if (sidecar.files[i].empty()) {
        collector.addEmpty(size.width, size.height);
      } else {
        collector.add(readPng(folder + sidecar.files[i], run.fileSystem));
      }
    }
    const std::vector<sti::Frame> frames = collector.frames();
    warnOfLostOpaqueZeros(sidecar, frames, folder, run);
    image = sti::assemble(blueprint, frames);
  }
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
    for (const std::string& sidecarPath : commandLine.operands) {
      run.attempt([&] { importWithSidecar(sidecarPath, commandLine, run); },
                  imageMade(imagePathOf(sidecarPath, commandLine)));
    }
  } else {
    run.attempt([&] { importNew(commandLine, run); }, imageMade(*commandLine.output));
  }
}

}  // namespace img
