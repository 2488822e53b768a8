/*
 * Rebuilds an image from a sidecar's blueprint and the pictures it names, and turns an image into
 * bytes that have been read back. imageFromSidecar either narrows one picture to RGB565 for a
 * 16-bit image, or maps each picture onto the blueprint's palette with frameOnPalette for an 8-bit
 * one, warns, then calls sti's assemble. The caller's supplier is asked for each named picture in
 * index order.
 */
#include "arcimg/rebuild.h"

#include <array>
#include <utility>

#include "arcimg/names.h"
#include "arcimg/remap.h"

namespace img {

using Colour = platform::PngPicture::Colour;

sti::Frame16 narrowedFrame(const platform::PngPicture& picture) {
  sti::Frame16 frame{static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(picture.height), {}};
  const std::size_t pixels = std::size_t{picture.width} * picture.height;
  frame.rgb565.reserve(pixels);
  // Each sample is one palette index, and an index past the picture's palette reads as black:
  // sample 20 against a 16-entry palette gives rgb565Of(0, 0, 0).
  if (picture.colour == Colour::Indexed) {
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
      const std::uint8_t index = picture.samples[pixel];
      const std::array<std::uint8_t, 3> rgb =
          index < picture.palette.size() ? picture.palette[index] : std::array<std::uint8_t, 3>{};
      frame.rgb565.push_back(sti::rgb565Of(rgb[0], rgb[1], rgb[2]));
    }
    return frame;
  }
  // Any colour type other than Indexed and Rgba is read as three bytes a pixel; for Rgba the alpha
  // byte is skipped, so transparent pixels keep their colour.
  const std::size_t channels = picture.colour == Colour::Rgba ? 4 : 3;
  const std::uint8_t* sample = picture.samples.data();
  for (std::size_t pixel = 0; pixel < pixels; ++pixel, sample += channels) {
    frame.rgb565.push_back(sti::rgb565Of(sample[0], sample[1], sample[2]));
  }
  return frame;
}

Error notIndexedError(const std::string& path) {
  return Error{"Not an indexed-colour picture '" + path + "'",
               "Keep it in indexed colour with the image's palette, or give --remap to map its colours "
               "onto the palette."};
}

std::string extraPictureName(const Sidecar& sidecar) {
  const std::size_t count = sidecar.files.size();
  return pngName(stemOf(sidecar.image), count, count + 1);
}

Error extraPictureError(const Sidecar& sidecar, const std::string& folder) {
  const std::size_t count = sidecar.files.size();
  return Error{"Picture '" + folder + extraPictureName(sidecar) + "' is not in the image: its sidecar names " +
                   std::to_string(count) + (count == 1 ? " sub-image" : " sub-images"),
               "Import takes no new sub-image: remove or rename the picture, or make a new image from the PNG "
               "files with 'arcimg import -o OUT PNG...'."};
}

sti::Image imageFromSidecar(const Sidecar& sidecar, const std::string& sidecarPath, const std::string& folder,
                            bool remap, const PictureSupplier& picture, const Warner& warn) {
  const sti::Blueprint& blueprint = sidecar.blueprint;
  // A 16-bit image needs exactly one file; an empty name gives a pixel-less frame of the first
  // sub-image's size without calling the supplier.
  if (blueprint.header.isRgb()) {
    if (sidecar.files.size() != 1) throw Error{"Damaged sidecar '" + sidecarPath + "': a 16-bit image has one picture"};
    const sti::SubImageHeader& size = blueprint.subImages.front().header;
    const sti::Frame16 frame = sidecar.files.front().empty()
                                   ? sti::Frame16{size.width, size.height, {}}
                                   : narrowedFrame(picture(0, folder + sidecar.files.front()));
    return sti::assemble16(blueprint, frame);
  }
  std::vector<sti::Frame> frames;
  for (std::size_t i = 0; i < sidecar.files.size(); ++i) {
    const sti::SubImageHeader& size = blueprint.subImages[i].header;
    if (sidecar.files[i].empty()) {
      frames.push_back(sti::Frame{size.width, size.height, {}});
      continue;
    }
    const std::string path = folder + sidecar.files[i];
    platform::PngPicture given = picture(i, path);
    // Indexed pictures always go through frameOnPalette, which matches their entries by colour;
    // only non-indexed ones depend on remap.
    if (given.colour != Colour::Indexed && !remap) throw notIndexedError(path);
    frames.push_back(frameOnPalette(std::move(given), blueprint.palette, path));
  }
  // Warnings come only after every frame is built, so a refused picture leaves none given; a
  // sub-image without a file is named by the folder alone.
  for (std::size_t i = 0; i < frames.size() && i < blueprint.subImages.size(); ++i) {
    if (auto warning = sti::lostOpaqueZerosWarning(blueprint.subImages[i], frames[i], folder + sidecar.files[i])) {
      warn(*warning);
    }
  }
  return sti::assemble(blueprint, frames);
}

// Serializes, then for an 8-bit image parses and validates those same bytes, so whatever those
// checks throw reaches the caller instead of the bytes.
std::vector<std::uint8_t> checkedBytes(const sti::Image& image) {
  std::vector<std::uint8_t> bytes = sti::serialize(image);
  // A 16-bit image has no sub-images: serialize has checked its header.
  if (!image.isRgb()) sti::validate(sti::parse(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace img
