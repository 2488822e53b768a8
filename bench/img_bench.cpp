// arcimg's benchmark helper, on the same STI core and PNG codec as arcimg:
//   arcimg_bench content DIR        writes DIR/images-tree/ (a few thousand
//                                   STI files in folders) and DIR/font.sti
//                                   (7,000 sub-images), once
//   arcimg_bench export INPUT OUT   the limit of an export: decodes every STI
//                                   file below INPUT (or INPUT itself) and
//                                   writes each sub-image as a PNG file with
//                                   the settings arcimg uses, nothing else
//   arcimg_bench read DIR           the limit of an import: decodes every PNG
//                                   file below DIR
// The content comes from a fixed-seed generator: every run writes the same
// bytes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/png.h"
#include "sti/sti.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kContentVersion = "arcimg-bench-content 1";
constexpr int kImages = 3000;
constexpr int kFontGlyphs = 7000;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint32_t below(std::uint32_t limit) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state_ >> 33) % limit);
  }

 private:
  std::uint64_t state_;
};

// A picture as game art looks to ETRLE: a transparent surround, and inside
// it runs of a few colours with some noise.
sti::Frame artFrame(Random& random, std::uint16_t width, std::uint16_t height) {
  sti::Frame frame{width, height, std::vector<std::uint8_t>(std::size_t{width} * height, 0)};
  const std::uint32_t base = 1 + random.below(200);
  for (std::uint16_t y = 0; y < height; ++y) {
    const std::uint32_t margin = random.below(width / 3 + 1);
    for (std::uint32_t x = margin; x + margin < width; ++x) {
      const std::uint32_t pick = random.below(8);
      frame.indices[std::size_t{y} * width + x] =
          static_cast<std::uint8_t>(pick < 5 ? base + (x / 4) % 6 : pick == 5 ? 0 : 1 + random.below(255));
    }
  }
  return frame;
}

sti::Palette palette() {
  sti::Palette colours{};
  for (std::size_t i = 0; i < 768; ++i) colours[i] = static_cast<std::uint8_t>(i * 37 % 256);
  return colours;
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The whole file in one read into a buffer of its size, as arcimg reads its
// inputs: a limit that read byte by byte would flatter the tool beside it.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fs::file_size(path)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void makeContent(const fs::path& dir) {
  const fs::path stamp = dir / "arcimg-content.stamp";
  {
    std::ifstream in(stamp);
    std::string version;
    if (std::getline(in, version) && version == kContentVersion) return;
  }
  fs::remove_all(dir / "images-tree");
  Random random(24);
  for (int image = 0; image < kImages; ++image) {
    const fs::path path = dir / "images-tree" / ("set" + std::to_string(image % 30)) / ("img" + std::to_string(image) + ".sti");
    if (image % 20 == 19) {  // a 16-bit picture now and then
      sti::Frame16 frame{static_cast<std::uint16_t>(64 + random.below(96)), static_cast<std::uint16_t>(48 + random.below(72)), {}};
      for (std::size_t i = 0; i < std::size_t{frame.width} * frame.height; ++i) {
        frame.rgb565.push_back(static_cast<std::uint16_t>(random.below(65536)));
      }
      writeBytes(path, sti::serialize(sti::fromFrame16(frame)));
      continue;
    }
    std::vector<sti::Frame> frames;
    std::vector<std::pair<std::int16_t, std::int16_t>> offsets;
    const std::uint32_t count = 1 + random.below(8);
    for (std::uint32_t i = 0; i < count; ++i) {
      frames.push_back(artFrame(random, static_cast<std::uint16_t>(8 + random.below(88)),
                                static_cast<std::uint16_t>(8 + random.below(88))));
      offsets.emplace_back(static_cast<std::int16_t>(-static_cast<int>(random.below(40))),
                           static_cast<std::int16_t>(-static_cast<int>(random.below(40))));
    }
    writeBytes(path, sti::serialize(sti::fromFrames(palette(), frames, offsets)));
  }
  std::vector<sti::Frame> glyphs;
  for (int glyph = 0; glyph < kFontGlyphs; ++glyph) {
    glyphs.push_back(artFrame(random, static_cast<std::uint16_t>(6 + random.below(10)), 14));
  }
  writeBytes(dir / "font.sti", sti::serialize(sti::fromFrames(palette(), glyphs, {})));
  std::ofstream(stamp) << kContentVersion << "\n";
}

// One image's sub-images as PNG files, as arcimg encodes them.
void exportImage(const fs::path& input, const fs::path& outFolder) {
  const std::vector<std::uint8_t> bytes = readBytes(input);
  const sti::Image image = sti::parse(bytes.data(), bytes.size());
  const std::string stem = input.stem().string();
  fs::create_directories(outFolder);
  if (image.isRgb()) {
    const sti::Frame16 frame = sti::frame16Of(image);
    platform::PngPicture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.colour = platform::PngPicture::Colour::Rgb;
    for (std::uint16_t pixel : frame.rgb565) {
      const std::array<std::uint8_t, 3> rgb = sti::rgbOf565(pixel);
      picture.samples.insert(picture.samples.end(), rgb.begin(), rgb.end());
    }
    writeBytes(outFolder / (stem + ".png"), platform::encodePng(picture));
    return;
  }
  const sti::Split split = sti::split(image);
  platform::PngPicture picture;
  picture.palette.resize(256);
  for (std::size_t i = 0; i < 256; ++i) {
    picture.palette[i] = {image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
  }
  picture.paletteAlpha = {0};
  for (std::size_t i = 0; i < split.frames.size(); ++i) {
    picture.width = split.frames[i].width;
    picture.height = split.frames[i].height;
    if (picture.width == 0 || picture.height == 0) continue;
    picture.samples = split.frames[i].indices;
    char number[24];
    std::snprintf(number, sizeof number, "-%03zu", i);
    writeBytes(outFolder / (stem + (split.frames.size() == 1 ? std::string() : number) + ".png"),
               platform::encodePng(picture));
  }
}

void exportAll(const fs::path& input, const fs::path& out) {
  if (fs::is_regular_file(input)) return exportImage(input, out);
  for (const auto& item : fs::recursive_directory_iterator(input)) {
    if (item.is_regular_file() && item.path().extension() == ".sti") {
      exportImage(item.path(), out / fs::relative(item.path().parent_path(), input));
    }
  }
}

std::size_t readAll(const fs::path& dir) {
  std::size_t pixels = 0;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (!item.is_regular_file() || item.path().extension() != ".png") continue;
    const std::vector<std::uint8_t> bytes = readBytes(item.path());
    const platform::PngPicture picture = platform::decodePng(bytes.data(), bytes.size(), 1ull << 32);
    pixels += std::size_t{picture.width} * picture.height;
  }
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "content") {
      makeContent(args[1]);
    } else if (args.size() == 3 && args[0] == "export") {
      exportAll(args[1], args[2]);
    } else if (args.size() == 2 && args[0] == "read") {
      std::cout << readAll(args[1]) << " pixels\n";
    } else {
      std::cerr << "usage: arcimg_bench content DIR | export INPUT OUT | read DIR\n";
      return 2;
    }
  } catch (const std::exception& error) {
    std::cerr << "arcimg_bench: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
