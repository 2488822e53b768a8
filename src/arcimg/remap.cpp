/*
 * Maps a decoded PNG's pixels onto an image's palette as entry indices, and builds a palette from
 * several pictures. An indexed picture goes through a table built once per picture entry, an RGB
 * or RGBA one through a colour lookup per pixel; both stop at the first colour without an entry
 * and return its place. frameOnPalette turns that place into an Error, and paletteOfPictures grows
 * a palette from the first indexed picture's.
 */
#include "arcimg/remap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "arcimg/picture.h"

namespace img {
namespace {

using Colour = platform::PngPicture::Colour;
using Rgb = std::array<std::uint8_t, 3>;

constexpr int kNoEntry = -1;

Rgb entryOf(const sti::Palette& palette, std::size_t entry) {
  return {palette[3 * entry], palette[3 * entry + 1], palette[3 * entry + 2]};
}

// Packs a colour into 24 bits as the lookup key: (0x12, 0x34, 0x56) gives 0x123456.
std::uint32_t keyOf(const std::uint8_t* rgb) {
  return std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
}

// The entry an opaque colour takes when no index of its own decides: the
// first from entry 1 on, entry 0 last (it draws transparent).
class EntryFinder {
 public:
  // Entries go in as 1, 2, and so on, with 0 last as i reaches kColourCount; emplace keeps the
  // first insert, so if entries 0 and 5 are both black, black finds 5.
  explicit EntryFinder(const sti::Palette& palette) {
    for (std::size_t i = 1; i <= sti::kColourCount; ++i) {
      const std::size_t entry = i % sti::kColourCount;
      entries_.emplace(keyOf(&palette[3 * entry]), static_cast<std::uint8_t>(entry));
    }
  }
  int find(const std::uint8_t* rgb) const {
    const auto found = entries_.find(keyOf(rgb));
    return found == entries_.end() ? kNoEntry : found->second;
  }

 private:
  std::unordered_map<std::uint32_t, std::uint8_t> entries_;
};

sti::Frame emptyFrame(const platform::PngPicture& picture) {
  return sti::Frame{static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(picture.height), {}};
}

// Turns a row-major pixel number into x and y: pixel 13 of a 5-wide picture is at 3, 2.
MissingColour missingAt(const platform::PngPicture& picture, std::size_t pixel, const std::uint8_t* rgb) {
  return MissingColour{static_cast<std::uint32_t>(pixel % picture.width),
                       static_cast<std::uint32_t>(pixel / picture.width), Rgb{rgb[0], rgb[1], rgb[2]}};
}

Remapped remapIndexed(platform::PngPicture& picture, const sti::Palette& palette) {
  // What each of the picture's entries becomes; the pixels then follow
  // through the table.
  const std::size_t entries = std::min<std::size_t>(picture.palette.size(), sti::kColourCount);
  std::array<int, sti::kColourCount> table{};
  table.fill(kNoEntry);
  bool asTheyAre = true;
  std::optional<EntryFinder> finder;
  // The picture's palette as the image's, entry for entry, is the common
  // case (an unedited export): one comparison of the whole block.
  static_assert(sizeof(picture.palette[0]) == 3, "PLTE entries lie side by side");
  // With identical leading entries every opaque entry keeps its index without a per-entry
  // comparison; an empty picture palette never counts as the same.
  const bool samePalette = entries > 0 && std::memcmp(picture.palette.data(), palette.data(), 3 * entries) == 0;
  for (std::size_t k = 0; k < entries; ++k) {
    // Entries past the picture's transparency list are opaque; a fully transparent entry maps to 0
    // whatever its colour.
    const std::uint8_t alpha = k < picture.paletteAlpha.size() ? picture.paletteAlpha[k] : 0xFF;
    if (alpha == 0) {
      table[k] = 0;
    } else if (samePalette || picture.palette[k] == entryOf(palette, k)) {
      table[k] = static_cast<int>(k);
    } else {
      // The colour lookup is built only when some opaque entry differs from the image's entry at
      // the same index.
      if (!finder) finder.emplace(palette);
      table[k] = finder->find(picture.palette[k].data());
    }
    // Holds only if each entry maps to itself; a transparent entry other than 0 maps to 0 and so
    // breaks it.
    asTheyAre = asTheyAre && table[k] == static_cast<int>(k);
  }
  Remapped result{emptyFrame(picture), std::nullopt};
  if (asTheyAre) {
    result.frame.indices = std::move(picture.samples);
    return result;
  }
  result.frame.indices.resize(picture.samples.size());
  for (std::size_t pixel = 0; pixel < picture.samples.size(); ++pixel) {
    const std::uint8_t own = picture.samples[pixel];
    // A sample past the mapped entries has no entry and is reported, shown by its palette colour,
    // or black when it lies past the picture's palette.
    const int entry = own < entries ? table[own] : kNoEntry;
    if (entry == kNoEntry) {
      static constexpr std::uint8_t kBlack[3] = {0, 0, 0};
      result.missing = missingAt(picture, pixel, own < picture.palette.size() ? picture.palette[own].data() : kBlack);
      return result;
    }
    result.frame.indices[pixel] = static_cast<std::uint8_t>(entry);
  }
  return result;
}

Remapped remapRgb(const platform::PngPicture& picture, const sti::Palette& palette) {
  const EntryFinder finder(palette);
  const std::size_t channels = picture.colour == Colour::Rgba ? 4 : 3;
  Remapped result{emptyFrame(picture), std::nullopt};
  // Indices start at 0, so RGBA pixels with alpha 0 stay entry 0 without a lookup; partly
  // transparent pixels are matched by colour alone.
  result.frame.indices.assign(std::size_t{picture.width} * picture.height, 0);
  for (std::size_t pixel = 0; pixel < result.frame.indices.size(); ++pixel) {
    const std::uint8_t* sample = &picture.samples[pixel * channels];
    if (channels == 4 && sample[3] == 0) continue;
    const int entry = finder.find(sample);
    if (entry == kNoEntry) {
      result.missing = missingAt(picture, pixel, sample);
      return result;
    }
    result.frame.indices[pixel] = static_cast<std::uint8_t>(entry);
  }
  return result;
}

}  // namespace

Remapped remapOntoPalette(platform::PngPicture picture, const sti::Palette& palette) {
  return picture.colour == Colour::Indexed ? remapIndexed(picture, palette) : remapRgb(picture, palette);
}

sti::Palette paletteOfPictures(const std::vector<const platform::PngPicture*>& pictures) {
  sti::Palette palette{};
  std::size_t size = 0;
  std::unordered_set<std::uint32_t> present;
  const auto append = [&](const std::array<std::uint8_t, 3>& rgb, bool always) {
    // Appending stops once the palette is full; `always` keeps duplicates so the first picture's
    // indices still point at its own colours.
    if (size == sti::kColourCount || (!always && present.count(keyOf(rgb.data())) != 0)) return;
    present.insert(keyOf(rgb.data()));
    std::copy(rgb.begin(), rgb.end(), &palette[3 * size++]);
  };
  bool first = true;
  for (const platform::PngPicture* picture : pictures) {
    if (picture->colour != Colour::Indexed) continue;
    const auto opaque = [picture](std::size_t entry) {
      return entry >= picture->paletteAlpha.size() || picture->paletteAlpha[entry] != 0;
    };
    if (first) {
      first = false;
      // A first palette shorter than full with an opaque entry 0 is shifted up one, leaving entry
      // 0 zero since it draws transparent: 16 entries land at 1 to 16.
      if (picture->palette.size() < sti::kColourCount && !picture->palette.empty() && opaque(0)) size = 1;
      for (const auto& rgb : picture->palette) append(rgb, true);
      continue;
    }
    std::array<bool, sti::kColourCount> used{};
    // Later pictures add only the opaque entries their pixels use, in entry order, each colour
    // once.
    for (std::uint8_t index : picture->samples) used[index] = true;
    for (std::size_t entry = 0; entry < picture->palette.size() && entry < sti::kColourCount; ++entry) {
      if (used[entry] && opaque(entry)) append(picture->palette[entry], false);
    }
  }
  return palette;
}

sti::Frame frameOnPalette(platform::PngPicture picture, const sti::Palette& palette, const std::string& path) {
  Remapped remapped = remapOntoPalette(std::move(picture), palette);
  if (!remapped.missing) return std::move(remapped.frame);
  const MissingColour& missing = *remapped.missing;
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02X%02X%02X", unsigned{missing.rgb[0]}, unsigned{missing.rgb[1]},
                unsigned{missing.rgb[2]});
  Error error = fileError("Colour not in the palette", path,
                          std::string(colour) + " at " + std::to_string(missing.x) + ", " +
                              std::to_string(missing.y));
  error.hint = "Draw with the image's colours only: export writes them beside the pictures as NAME.gpl, a palette "
               "that image editors load.";
  throw error;
}

}  // namespace img
