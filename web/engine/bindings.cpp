// The workbench's front end in WebAssembly: the core's calls exported to the
// page's worker (web/worker.js) as plain C functions over bytes in the
// module's memory.
//
// Each call leaves its outcome in one result, which the worker reads before
// the next call: an error message (and hint line) when it failed, else a
// JSON text describing what it made and a list of named byte items. Errors
// are worded here, as the console programs word them, from the rooms'
// errors; nothing is thrown past this file.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "img/names.h"
#include "img/palette_file.h"
#include "img/picture.h"
#include "img/remap.h"
#include "img/sidecar.h"
#include "slf/error.h"
#include "sti/sti.h"

namespace {

using Json = nlohmann::json;
using Colour = platform::PngPicture::Colour;

// arcimg's error type, whatever its front end names it: the type its file
// messages are made of.
using ImageError = decltype(img::fileError(std::string(), std::string()));

struct Item {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The outcome of the last call.
struct Result {
  std::string error, hint;
  std::string meta;  // JSON
  std::vector<Item> items;
};
Result result;

// Pictures handed over by the worker (decoded from PNG files there) for the
// next import, in the order the sidecar names them.
std::vector<std::optional<platform::PngPicture>> pictures;

void fail(std::string message, std::string hint = {}) {
  result.error = std::move(message);
  result.hint = std::move(hint);
}

// Runs `work` with a fresh result, words whatever it throws, and returns 0
// when it succeeded, 1 when the result holds an error.
template <class Work>
int attempt(Work&& work) {
  result = Result{};
  try {
    try {
      work();
    } catch (const ImageError& error) {
      fail(error.message, error.hint);
    }
  } catch (const slf::SLFError& error) {
    fail(error.message, error.hint);
  } catch (const std::bad_alloc&) {
    fail("Out of memory");
  } catch (const std::exception& error) {
    fail(error.what());
  }
  if (!result.error.empty()) {
    result.meta.clear();
    result.items.clear();
    return 1;
  }
  return 0;
}

std::string text(const char* bytes, std::size_t size) { return std::string(bytes, size); }

Json paletteJson(const sti::Palette& palette) { return Json(std::vector<std::uint8_t>(palette.begin(), palette.end())); }

// One PNG picture for the worker to encode: its pixels as an item, its
// format in `files`.
void addPicture(Json& files, const std::string& name, platform::PngPicture&& picture) {
  Json entry{{"name", name},
             {"kind", "picture"},
             {"width", picture.width},
             {"height", picture.height},
             {"colour", picture.colour == Colour::Indexed ? "indexed" : "rgb"}};
  if (picture.offset) entry["offset"] = {picture.offset->first, picture.offset->second};
  files.push_back(std::move(entry));
  result.items.push_back({name, std::move(picture.samples)});
}

void addFile(Json& files, const std::string& name, const std::string& content) {
  files.push_back(Json{{"name", name}, {"kind", "file"}});
  result.items.push_back({name, std::vector<std::uint8_t>(content.begin(), content.end())});
}

// What arcimg export writes for one image named `fileName`: a PNG picture
// per sub-image with pixels (8-bit: indexed with the whole palette, offsets
// kept; 16-bit: RGB), an 8-bit image's palette file and the sidecar, in
// that order.
void exportImage(const std::string& fileName, const std::uint8_t* bytes, std::size_t size) {
  img::Sidecar sidecar;
  sidecar.image = fileName;
  sti::Image image;
  std::vector<sti::Frame> frames;
  std::optional<sti::Frame16> frame16;
  try {
    image = sti::parse(bytes, size);
    if (image.isRgb()) {
      sti::Split16 split = sti::split16(image);
      sidecar.blueprint = std::move(split.blueprint);
      frame16 = std::move(split.frame);
    } else {
      sti::Split split = sti::split(image);
      sidecar.blueprint = std::move(split.blueprint);
      frames = std::move(split.frames);
    }
  } catch (const sti::FormatError& error) {
    throw img::fileError("Damaged image", fileName, error.what());
  }
  const std::string stem(img::stemOf(fileName));
  const std::size_t count = sidecar.blueprint.subImages.size();
  for (std::size_t i = 0; i < count; ++i) {
    const sti::SubImageHeader& header = sidecar.blueprint.subImages[i].header;
    sidecar.files.push_back(header.width == 0 || header.height == 0 ? std::string() : img::pngName(stem, i, count));
  }
  Json files = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    if (sidecar.files[i].empty()) continue;
    if (frame16) {
      addPicture(files, sidecar.files[i], img::rgbPicture(*frame16));
    } else {
      const sti::SubImageHeader& header = image.subImages[i];
      platform::PngPicture picture = img::indexedPicture(std::move(frames[i]), image.palette);
      picture.offset = std::make_pair(std::int32_t{header.x}, std::int32_t{header.y});
      addPicture(files, sidecar.files[i], std::move(picture));
    }
  }
  if (!frame16) {
    addFile(files, img::paletteFileName(fileName), img::gimpPalette(image.palette, stem));
  }
  addFile(files, fileName + ".json", img::writeSidecar(sidecar));
  Json meta{{"files", std::move(files)}};
  if (!frame16) meta["palette"] = paletteJson(image.palette);
  result.meta = meta.dump();
}

img::Sidecar readSidecarNamed(const std::string& sidecarName, const char* textBytes, std::size_t size) {
  try {
    return img::readSidecar(textBytes, size);
  } catch (const ImageError&) {
    throw;
  } catch (const std::exception& error) {
    throw img::fileError("Damaged sidecar", sidecarName, error.what());
  }
}

// The pixels of a picture as RGB565, each colour narrowed to its high bits.
sti::Frame16 narrowed(const platform::PngPicture& picture) {
  sti::Frame16 frame{static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(picture.height), {}};
  const std::size_t pixels = std::size_t{picture.width} * picture.height;
  frame.rgb565.reserve(pixels);
  const std::size_t channels = picture.colour == Colour::Indexed ? 1 : picture.colour == Colour::Rgba ? 4 : 3;
  for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
    const std::uint8_t* sample = picture.samples.data() + pixel * channels;
    std::array<std::uint8_t, 3> rgb{};
    if (channels == 1) {
      if (*sample < picture.palette.size()) rgb = picture.palette[*sample];
    } else {
      rgb = {sample[0], sample[1], sample[2]};
    }
    frame.rgb565.push_back(sti::rgb565Of(rgb[0], rgb[1], rgb[2]));
  }
  return frame;
}

// The STI image rebuilt from its sidecar and the pictures handed over, as
// arcimg import rebuilds it: indexed pictures mapped onto the image's
// palette by colour, RGB ones only when `remap`; the result read back with
// the reader's checks before it is given.
void importImage(const std::string& sidecarName, const char* sidecarText, std::size_t sidecarSize, bool remap) {
  img::Sidecar sidecar = readSidecarNamed(sidecarName, sidecarText, sidecarSize);
  const std::string folder(img::folderPart(sidecarName));
  const std::string outName = sidecarName.substr(0, sidecarName.size() - 5);
  sti::Blueprint& blueprint = sidecar.blueprint;
  if (pictures.size() != sidecar.files.size()) throw std::runtime_error("pictures handed over do not match the sidecar");
  sti::Image image;
  try {
    if (blueprint.header.isRgb()) {
      if (sidecar.files.size() != 1) throw slf::SLFError{"Damaged sidecar '" + sidecarName + "': a 16-bit image has one picture"};
      const sti::SubImageHeader& size = blueprint.subImages.front().header;
      const sti::Frame16 frame =
          pictures.front() ? narrowed(*pictures.front()) : sti::Frame16{size.width, size.height, {}};
      image = sti::assemble16(blueprint, frame);
    } else {
      std::vector<sti::Frame> frames;
      for (std::size_t i = 0; i < sidecar.files.size(); ++i) {
        const sti::SubImageHeader& size = blueprint.subImages[i].header;
        if (!pictures[i]) {
          frames.push_back(sti::Frame{size.width, size.height, {}});
          continue;
        }
        const std::string path = folder + sidecar.files[i];
        if (pictures[i]->colour != Colour::Indexed && !remap) {
          throw slf::SLFError{"Not an indexed-colour picture '" + path + "'",
                              "Keep it in indexed colour with the image's palette, or give --remap to map its colours "
                              "onto the palette."};
        }
        frames.push_back(img::frameOnPalette(std::move(*pictures[i]), blueprint.palette, path));
      }
      image = sti::assemble(blueprint, frames);
    }
    std::vector<std::uint8_t> bytes = sti::serialize(image);
    if (!image.isRgb()) sti::validate(sti::parse(bytes.data(), bytes.size()));
    result.items.push_back({outName, std::move(bytes)});
  } catch (const sti::FormatError& error) {
    throw img::fileError("Can't make image", outName, error.what());
  }
  result.meta = Json{{"name", outName}}.dump();
}

}  // namespace

extern "C" {

// The last call's outcome.
EMSCRIPTEN_KEEPALIVE const char* wb_result_error() { return result.error.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* wb_result_hint() { return result.hint.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* wb_result_meta() { return result.meta.c_str(); }
EMSCRIPTEN_KEEPALIVE std::size_t wb_result_items() { return result.items.size(); }
EMSCRIPTEN_KEEPALIVE const char* wb_result_item_name(std::size_t i) { return result.items[i].name.c_str(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* wb_result_item_data(std::size_t i) { return result.items[i].bytes.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t wb_result_item_size(std::size_t i) { return result.items[i].bytes.size(); }
// Lets the result's memory go once the worker has copied it out.
EMSCRIPTEN_KEEPALIVE void wb_result_clear() { result = Result{}; }

EMSCRIPTEN_KEEPALIVE int wb_export_image(const char* fileName, std::size_t fileNameSize, const std::uint8_t* bytes,
                                         std::size_t size) {
  return attempt([&] { exportImage(text(fileName, fileNameSize), bytes, size); });
}

// The names of the pictures a sidecar names, in sub-image order ("" for a
// sub-image without pixels), as meta {"files": [...]}: what the worker
// decodes and hands over before wb_import_image.
EMSCRIPTEN_KEEPALIVE int wb_sidecar_files(const char* sidecarName, std::size_t sidecarNameSize, const char* sidecarText,
                                          std::size_t sidecarSize) {
  return attempt([&] {
    const img::Sidecar sidecar = readSidecarNamed(text(sidecarName, sidecarNameSize), sidecarText, sidecarSize);
    result.meta = Json{{"files", sidecar.files}}.dump();
    pictures.assign(sidecar.files.size(), std::nullopt);
  });
}

// Hands over the decoded picture of sub-image `index`: `colour` 0 indexed,
// 1 RGB, 2 RGBA; samples as platform::PngPicture holds them; the palette as
// `paletteCount` R, G, B triples; `alphaCount` tRNS entries.
EMSCRIPTEN_KEEPALIVE int wb_import_picture(std::size_t index, std::uint32_t width, std::uint32_t height, int colour,
                                           const std::uint8_t* samples, std::size_t sampleCount,
                                           const std::uint8_t* palette, std::size_t paletteCount,
                                           const std::uint8_t* alpha, std::size_t alphaCount) {
  return attempt([&] {
    if (index >= pictures.size()) throw std::runtime_error("no such sub-image");
    platform::PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = colour == 0 ? Colour::Indexed : colour == 1 ? Colour::Rgb : Colour::Rgba;
    picture.samples.assign(samples, samples + sampleCount);
    for (std::size_t i = 0; i < paletteCount; ++i) {
      picture.palette.push_back({palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
    }
    picture.paletteAlpha.assign(alpha, alpha + alphaCount);
    pictures[index] = std::move(picture);
  });
}

EMSCRIPTEN_KEEPALIVE int wb_import_image(const char* sidecarName, std::size_t sidecarNameSize, const char* sidecarText,
                                         std::size_t sidecarSize, int remap) {
  const int status = attempt([&] { importImage(text(sidecarName, sidecarNameSize), sidecarText, sidecarSize, remap != 0); });
  pictures.clear();
  return status;
}

}  // extern "C"
