#include "support/example_archives.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>

#include "support/slf_writer.h"
#include "support/sti_writer.h"

namespace slftest {
namespace {

// Member bytes that run through every byte value (line feeds, carriage
// returns and 0x1A among them), so that a copy that is not byte-exact shows.
std::string fillerData(const std::string& name, std::size_t size) {
  unsigned seed = 0;
  for (char c : name) seed = seed * 31u + static_cast<unsigned char>(c);
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((seed + i * 7u) & 0xFFu);
  return data;
}

bool isPictureName(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".sti") == 0;
}

// A member of `size` bytes. One named *.sti is a picture the game loads (so
// that arcpack --check, which decodes pictures, finds the archives
// game-ready): a 16-bit image of 8 by 8 pixels in a colour of its own,
// followed by the filler bytes, which the game's loader does not read.
std::string memberData(const std::string& name, std::size_t size) {
  constexpr std::uint16_t kSide = 8;
  const std::size_t pictureSize = 64 + std::size_t{kSide} * kSide * 2;
  if (!isPictureName(name) || size < pictureSize) return fillerData(name, size);
  const std::string filler = fillerData(name, size - pictureSize);
  const auto colour = static_cast<std::uint16_t>(static_cast<unsigned char>(filler.empty() ? 0 : filler[0]) * 257u);
  return stitest::sti16(kSide, kSide, std::vector<std::uint16_t>(std::size_t{kSide} * kSide, colour)) + filler;
}

unsigned char fold(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 'A' && value <= 'Z' ? static_cast<unsigned char>(value + ('a' - 'A')) : value;
}

// Records are kept in the order the game looks names up in: bytes compared
// with A-Z folded to a-z.
bool lookupOrder(const ExampleMember& left, const ExampleMember& right) {
  return std::lexicographical_compare(left.name.begin(), left.name.end(), right.name.begin(), right.name.end(),
                                      [](char a, char b) { return fold(a) < fold(b); });
}

ExampleArchive makeArchive(std::string fileName, std::string basePath,
                           const std::vector<std::pair<std::string, std::size_t>>& names) {
  ExampleArchive archive{std::move(fileName), std::move(basePath), {}};
  for (const auto& [name, size] : names) archive.members.push_back({name, memberData(name, size)});
  std::sort(archive.members.begin(), archive.members.end(), lookupOrder);
  return archive;
}

// --- pictures.slf: STI images for arcimg's examples -------------------------

// A small palette: 0 black (drawn transparent where a run says so), then
// greys, greens, browns and skin tones, the rest a spread of colours.
std::array<std::uint8_t, 768> picturePalette() {
  std::array<std::uint8_t, 768> colours = stitest::samplePalette();
  const std::uint8_t named[][3] = {
      {0, 0, 0},       {24, 24, 24},    {96, 96, 96},   {200, 200, 200}, {40, 110, 30},  {70, 150, 50},
      {110, 190, 80},  {90, 60, 30},    {140, 100, 60}, {230, 180, 140}, {200, 40, 30},  {40, 60, 160},
  };
  for (std::size_t i = 0; i < std::size(named); ++i) {
    for (std::size_t channel = 0; channel < 3; ++channel) colours[3 * i + channel] = named[i][channel];
  }
  return colours;
}

// A soldier walking: eight frames of 12 by 20 pixels drawn above and left of
// the point he stands on (negative offsets), outlined in palette colour 0
// written as literal pixels (opaque black, not transparent), the first frame
// starting an animation of eight.
std::vector<stitest::SubImage> soldierFrames() {
  std::vector<stitest::SubImage> frames;
  for (int step = 0; step < 8; ++step) {
    stitest::SubImage frame;
    frame.width = 12;
    frame.height = 20;
    frame.x = -6;
    frame.y = -20;
    frame.indices.assign(12 * 20, 0);
    frame.opaque.assign(12 * 20, 0);
    const auto put = [&frame](int x, int y, std::uint8_t index) {
      if (x < 0 || x >= 12 || y < 0 || y >= 20) return;
      frame.indices[static_cast<std::size_t>(y * 12 + x)] = index;
      frame.opaque[static_cast<std::size_t>(y * 12 + x)] = 1;
    };
    for (int y = 1; y <= 4; ++y) {
      for (int x = 4; x <= 7; ++x) put(x, y, 9);  // head
    }
    for (int y = 5; y <= 12; ++y) {
      for (int x = 3; x <= 8; ++x) put(x, y, 4);  // body
    }
    const int swing = (step < 4 ? step : 8 - step) - 2;  // -2 .. 2
    for (int y = 13; y <= 19; ++y) {
      put(4 - swing * (y - 12) / 7, y, 7);  // legs
      put(7 + swing * (y - 12) / 7, y, 7);
    }
    // The outline: every transparent pixel next to the figure becomes an
    // opaque pixel of colour 0.
    const std::vector<std::uint8_t> drawn = frame.opaque;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 12; ++x) {
        if (drawn[static_cast<std::size_t>(y * 12 + x)] != 0) continue;
        bool next = false;
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = x + dx, ny = y + dy;
          if (nx >= 0 && nx < 12 && ny >= 0 && ny < 20 && drawn[static_cast<std::size_t>(ny * 12 + nx)] != 0) next = true;
        }
        if (next) put(x, y, 0);
      }
    }
    if (step == 0) frame.appData = stitest::animationStart(8);
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Two grass tiles, diamonds of 40 by 20, laid out by an encoder other than
// the game's (transparent runs written in two halves), as some tools do.
std::string grassTiles() {
  stitest::StiWriter writer;
  writer.palette(picturePalette());
  stitest::RunStyle style;
  style.halveTransparent = true;
  writer.runStyle(style);
  for (int tile = 0; tile < 2; ++tile) {
    stitest::SubImage image;
    image.width = 40;
    image.height = 20;
    image.indices.assign(40 * 20, 0);
    for (int y = 0; y < 20; ++y) {
      const int half = y < 10 ? 2 * y + 2 : 2 * (19 - y) + 2;
      for (int x = 20 - half; x < 20 + half; ++x) {
        image.indices[static_cast<std::size_t>(y * 40 + x)] = static_cast<std::uint8_t>(4 + (x * 3 + y * 5 + tile) % 3);
      }
    }
    writer.add(std::move(image));
  }
  return writer.build();
}

// A 16-bit picture: a colour gradient of 64 by 48.
std::string loadScreen() {
  std::vector<std::uint16_t> pixels;
  for (unsigned y = 0; y < 48; ++y) {
    for (unsigned x = 0; x < 64; ++x) {
      const unsigned red = x * 31 / 63, green = y * 63 / 47, blue = 31 - (x + y) * 31 / 110;
      pixels.push_back(static_cast<std::uint16_t>(red << 11 | green << 5 | blue));
    }
  }
  return stitest::sti16(64, 48, pixels);
}

std::string soldier() {
  stitest::StiWriter writer;
  writer.palette(picturePalette()).withAppData();
  for (stitest::SubImage& frame : soldierFrames()) writer.add(std::move(frame));
  return writer.build();
}

ExampleArchive picturesArchive() {
  ExampleArchive archive{"pictures.slf", "pictures\\", {}};
  archive.members = {
      {"anims\\soldier.sti", soldier()},
      {"interface\\loadscreen.sti", loadScreen()},
      {"tiles\\grass.sti", grassTiles()},
  };
  std::sort(archive.members.begin(), archive.members.end(), lookupOrder);
  return archive;
}

}  // namespace

// Game-ready, as arcpack writes archives: the header says how many entries
// are in use and that they are sorted, every entry is in use, and all carry
// one fixed time (2001-11-10 00:00 UTC as a FILETIME).
std::string ExampleArchive::bytes() const {
  constexpr std::uint64_t kFileTime = 126498240000000000ull;
  const bool subdirectories = std::any_of(members.begin(), members.end(), [](const ExampleMember& member) {
    return member.name.find('\\') != std::string::npos;
  });
  SlfWriter writer;
  writer.libraryName(fileName).basePath(basePath);
  writer.details(headerDetails(static_cast<std::int32_t>(members.size()), 0xFFFF, 0x0200, subdirectories ? 1 : 0));
  for (const ExampleMember& member : members) {
    Member record;
    record.name = member.name;
    record.data = member.data;
    record.details = entryDetails(0, kFileTime);
    writer.add(record);
  }
  return writer.build();
}

const std::string& ExampleArchive::data(const std::string& name) const {
  for (const ExampleMember& member : members) {
    if (member.name == name) return member.data;
  }
  throw std::runtime_error("no member " + name + " in " + fileName);
}

std::vector<ExampleArchive> exampleArchives() {
  return {
      // "arcdig -l tilesets.slf 49\*": the files below 49\, at any depth, and
      // none of the neighbours (149\, 50\, a top-level name).
      makeArchive("tilesets.slf", "tilesets\\",
                  {
                      {"0\\grass.sti", 640},
                      {"0\\water.sti", 512},
                      {"149\\grass.sti", 700},
                      {"49\\grass.sti", 2048},
                      {"49\\Rock.sti", 1100},
                      {"49\\trees\\palm.sti", 1536},
                      {"49\\water.sti", 900},
                      {"50\\grass.sti", 820},
                      {"tileset.dat", 256},
                  }),
      // "arcdig faces.slf *speck* -d myfaces": speck.sti, face33\speck.sti
      // and talk\speck.sti, and not the others.
      makeArchive("faces.slf", "faces\\",
                  {
                      {"face33\\ivan.sti", 900},
                      {"face33\\speck.sti", 1200},
                      {"fox.sti", 800},
                      {"ivan.sti", 960},
                      {"speck.sti", 1024},
                      {"talk\\speck.sti", 600},
                  }),
      // "arcdig bigitems.slf gun01.sti gun02.sti": without -d the files go
      // below the stored base path, bigitems\.
      makeArchive("bigitems.slf", "bigitems\\",
                  {
                      {"gun01.sti", 1300},
                      {"gun02.sti", 1400},
                      {"gun03.sti", 1250},
                      {"knife01.sti", 700},
                      {"vest01.sti", 880},
                  }),
      // arcimg's examples: "arcimg export -a pictures.slf '*' -d pictures".
      picturesArchive(),
  };
}

}  // namespace slftest
