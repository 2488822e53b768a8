// Writes the committed seed corpus of the fuzz targets: small archives, well
// formed and damaged, for the archive targets, pattern/name pairs for the
// matcher, and small trees and archives for the packer.
// Usage: make_fuzz_corpus <dir>  (writes <dir>/<target>/<seed>).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pack_tree_format.h"
#include "platform/png.h"
#include "support/slf_writer.h"
#include "support/sti_writer.h"

namespace fs = std::filesystem;
using slftest::Member;
using slftest::SlfWriter;

namespace {

// Returns the writer unbuilt, so a seed can change one thing before building, as count-too-large
// does with entryCount(5).
SlfWriter threeEntries() {
  return SlfWriter()
      .libraryName("Faces.slf")
      .basePath("faces\\")
      .add("face33\\speck.sti", "SPECK33")
      .add("speck.sti", "SPECK")
      .add("other/x.dat", std::string(40, 'x'));
}

// Fills a Member whose offset and length are set only when their flag is true; bad-records uses it
// to give each member one chosen offset or length, such as INT32_MIN or -4.
Member withRecord(std::string name, std::string data, bool setOffset, std::int32_t offset, bool setLength,
                  std::int32_t length) {
  Member member;
  member.name = std::move(name);
  member.data = std::move(data);
  member.overrideOffset = setOffset;
  member.offset = offset;
  member.overrideLength = setLength;
  member.length = length;
  return member;
}

std::vector<std::pair<std::string, std::string>> archives() {
  std::vector<std::pair<std::string, std::string>> seeds;
  const std::string three = threeEntries().build();
  seeds.emplace_back("three-entries.slf", three);
  // The three cuts are fixed byte counts taken from the start or the end of the same built
  // three-entry archive.
  seeds.emplace_back("three-entries-cut-in-directory.slf", three.substr(0, three.size() - 300));
  seeds.emplace_back("header-only.slf", three.substr(0, 532));
  seeds.emplace_back("cut-in-header.slf", three.substr(0, 300));
  seeds.emplace_back("empty-directory.slf", SlfWriter().basePath("base\\").build());
  // One member written with a count of -3, then three members written with a count of 5: counts
  // that disagree with the records present.
  seeds.emplace_back("negative-count.slf", SlfWriter().add("a", "A").entryCount(-3).build());
  seeds.emplace_back("count-too-large.slf", threeEntries().entryCount(5).build());
  // "dup.txt" appears twice, beside a variant that differs only in case and one in a subfolder.
  seeds.emplace_back("duplicate-names.slf", SlfWriter()
                                                .add("dup.txt", "first")
                                                .add("DUP.txt", "upper")
                                                .add("dir\\dup.txt", "second")
                                                .add("dup.txt", "third")
                                                .build());
  // Each of the first four members sets one bad field; "ok.dat" comes last, so a reader that skips
  // bad records still has an ordinary one to reach.
  seeds.emplace_back("bad-records.slf",
                     SlfWriter()
                         .add(withRecord("top-bit.dat", "abc", false, 0, true, INT32_MIN))
                         .add(withRecord("past-end.dat", "abc", true, 0x7FFFFFF0, false, 0))
                         .add(withRecord("negative-offset.dat", "abc", true, -4, false, 0))
                         .add(withRecord("empty-anywhere.dat", "", true, -77, true, 0))
                         .add("ok.dat", "ok")
                         .build());
  seeds.emplace_back("unterminated-fields.slf", SlfWriter()
                                                    .libraryName(std::string(256, 'L'))
                                                    .basePath(std::string(256, 'b'))
                                                    .add(std::string(256, 'n'), "N")
                                                    .build());
  // Names that step up with "..", start at a root, or carry a drive letter with and without a
  // backslash; "fine\\x.txt" is the one ordinary name.
  seeds.emplace_back("unsafe-names.slf", SlfWriter()
                                             .add("..\\up.txt", "1")
                                             .add("a\\..\\..\\b.txt", "2")
                                             .add("\\rooted.txt", "3")
                                             .add("/rooted.txt", "4")
                                             .add("C:\\drive.txt", "5")
                                             .add("C:relative.txt", "6")
                                             .add("inside\\..", "7")
                                             .add("fine\\x.txt", "8")
                                             .build());
  // The base path has no trailing backslash. The names include an empty one, a trailing separator,
  // doubled and mixed separators, and "a" written as a file before "a\\x.txt" needs it as a
  // folder.
  seeds.emplace_back("odd-paths.slf", SlfWriter()
                                          .basePath("base")
                                          .add("dir\\", "d")
                                          .add("", "e")
                                          .add(".", "f")
                                          .add("a\\\\b//c.txt", "g")
                                          .add("a/b\\c/d.txt", "h")
                                          .add("a", "file where a directory is")
                                          .add("a\\x.txt", "i")
                                          .add(".\\dot.txt", "j")
                                          .build());
  seeds.emplace_back("dot-base.slf",
                     SlfWriter().basePath(".").add("x.txt", "x").add("y\\z.txt", "z").add(".\\up.txt", "u").build());
  // ESC, BEL, newline, CR, DEL and the high bytes 0x80 and 0xFF in the library name and member
  // names: the bytes that fuzz_load_list's holdsControl looks for on a terminal.
  seeds.emplace_back("control-bytes.slf",
                     SlfWriter()
                         .libraryName("lib\x1b[31m")
                         .add(std::string("esc\x1b]0;title\x07.txt"), "c")
                         .add(std::string("new\nline\r\x7f\x80\xff.txt"), "d")
                         .build());
  return seeds;
}

// Each seed is a pattern, a NUL, then a name; the s suffix keeps the embedded NUL. "stars-only"
// and "empty" have empty names, and "no-name" has no NUL at all.
std::vector<std::pair<std::string, std::string>> matchPairs() {
  using namespace std::string_literals;
  return {
      {"star-middle", "*SPECK*\0face33\\speck.sti"s},
      {"question", "a?c\0abc"s},
      {"backtrack", "a*a*a*b\0aaaaaaaaaaaaaaaaaaaaaab"s},
      {"stars-only", "***\0"s},
      {"empty", "\0"s},
      {"folding", "[Z]\0[z]"s},
      {"high-bytes", "\xc4*\xe4\0\xc4x\xe4"s},
      {"trailing", "*.sti\0gun01.sti.bak"s},
      {"no-name", "?"s},
  };
}

// A tree for fuzz_pack: each file's path spelled in its alphabet, then its
// contents; a link is a path and the number of the folder it leads to.
struct TreeItem {
  std::string path;
  std::string contents;
  // A link record stores folder where a file record stores the size of its contents.
  bool link = false;
  // Tree::build takes this number modulo its list of folders, in the order they were made. That
  // list starts with "tree" itself, so 0 is the root, as in the loop seed. In linked-folder, "a/b"
  // makes tree/a (1) and "z/~" makes tree/z (2), so 1 is tree/a.
  unsigned char folder = 0;
};

// Lays out the bytes in the order Tree::build reads them: a mode byte, then for each item a kind
// byte, a path length, path bytes as indices into kPathAlphabet, and a size or folder byte. Build
// reads the length modulo 24 and the size as one byte, so paths over 23 bytes or contents over 255
// would be read differently.
std::string treeSeed(unsigned char mode, const std::vector<TreeItem>& items) {
  std::string bytes(1, static_cast<char>(mode));
  for (const TreeItem& item : items) {
    bytes += static_cast<char>(item.link ? packfuzz::kLinkRecord : 0);
    bytes += static_cast<char>(item.path.size());
    for (const char c : item.path) {
      const std::size_t at = packfuzz::kPathAlphabet.find(c);
      // A path character outside the alphabet cannot be spelled, so the corpus run stops rather
      // than write a seed that says something else.
      if (at == std::string_view::npos) throw std::runtime_error("no such path byte in " + item.path);
      bytes += static_cast<char>(at);
    }
    bytes += static_cast<char>(item.link ? item.folder : item.contents.size());
    if (!item.link) bytes += item.contents;
  }
  return bytes;
}

std::vector<std::pair<std::string, std::string>> packSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"nested-tree", treeSeed(0, {{"a/B/z.1", "zz"}, {"A_/~", ""}, {"b", std::string(40, 'b')}, {"Z", "Z"}})},
      {"reproducible-tree", treeSeed(packfuzz::kWithSourceDateEpoch, {{"zA/b", "1"}, {"a", "2"}})},
      {"case-clash", treeSeed(0, {{"aB/z", "1"}, {"Ab/Z", "2"}})},
      {"colon", treeSeed(0, {{"a:b", "1"}})},
      {"linked-folder", treeSeed(0, {{"a/b", "1"}, {"z/~", "2"}, {"Z/zz", "", true, 1}})},
      {"loop", treeSeed(0, {{"a/b", "1"}, {"a/~", "", true, 0}})},
  };
  // The leading 0x01 is the mode byte that fuzz_pack tests against kCheckMode; the archive bytes
  // follow unchanged.
  for (const auto& [name, bytes] : archives()) seeds.emplace_back("check-" + name, "\x01" + bytes);
  return seeds;
}

// Small STI images: the sample ones, one laid out as other encoders do, and a
// cut-off one.
std::vector<std::pair<std::string, std::string>> stiSeeds() {
  std::vector<stitest::SubImage> images = stitest::sampleSubImages();
  // The indices and the opaque flags are resized to the same length, 9 times the height.
  images[3].width = 9;  // keeps the seeds small: the wide one narrowed
  images[3].indices.resize(std::size_t{9} * images[3].height);
  images[3].opaque.resize(images[3].indices.size());
  stitest::StiWriter sample;
  stitest::StiWriter foreign;
  sample.withAppData();
  // The same images are written with other layout options, so the parser sees a second arrangement
  // of the same content.
  foreign.runStyle({3, 2, true, true}).reverseDataOrder().between("??").trailing("end");
  for (const stitest::SubImage& image : images) {
    sample.add(image);
    foreign.add(image);
  }
  // cut.sti is the eight-bit file with its last 40 bytes dropped.
  const std::string eight = sample.build();
  return {
      {"eight-bit.sti", eight},
      {"foreign-layout.sti", foreign.build()},
      {"sixteen-bit.sti", stitest::sampleSti16()},
      {"cut.sti", eight.substr(0, eight.size() - 40)},
  };
}

// Small PNGs of each kind encodePng writes.
std::vector<std::pair<std::string, std::string>> pngSeeds() {
  using platform::PngPicture;
  std::vector<std::pair<std::string, std::string>> seeds;
  for (PngPicture::Colour colour : {PngPicture::Colour::Indexed, PngPicture::Colour::Rgb, PngPicture::Colour::Rgba}) {
    PngPicture picture;
    picture.width = 5;
    picture.height = 4;
    picture.colour = colour;
    const std::size_t channels = colour == PngPicture::Colour::Indexed ? 1 : colour == PngPicture::Colour::Rgb ? 3 : 4;
    // Samples cycle through 0 to 6, so every indexed sample stays below the eight palette entries
    // added below.
    for (std::size_t i = 0; i < 5 * 4 * channels; ++i) picture.samples.push_back(static_cast<std::uint8_t>(i % 7));
    if (colour == PngPicture::Colour::Indexed) {
      for (std::uint8_t i = 0; i < 8; ++i) picture.palette.push_back({i, static_cast<std::uint8_t>(i * 30), 200});
      // Alpha covers only the first two palette entries, and only the indexed picture gets an
      // offset, so fuzz_png's round trip compares a short alpha list and an offset.
      picture.paletteAlpha = {0, 128};
      picture.offset = std::make_pair(-3, 4);
    }
    const std::vector<std::uint8_t> bytes = platform::encodePng(picture);
    const char* names[] = {"indexed.png", "rgb.png", "rgba.png"};
    // The name is picked by the enumerator's integer value, so it follows the order in which
    // Colour declares Indexed, Rgb and Rgba.
    seeds.emplace_back(names[static_cast<int>(colour)], std::string(bytes.begin(), bytes.end()));
  }
  return seeds;
}

// Creates the folder on every call and truncates any existing seed. It throws when the write
// fails, and main does not catch that.
void writeSeed(const fs::path& directory, const std::string& name, const std::string& bytes) {
  fs::create_directories(directory);
  std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (directory / name).string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_fuzz_corpus <corpus directory>\n", stderr);
    return 2;
  }
  const fs::path root = argv[1];
  // The same archive seeds go to both archive targets; each loop calls archives() again, which
  // rebuilds every seed.
  for (const auto& [name, bytes] : archives()) {
    writeSeed(root / "fuzz_load_list", name, bytes);
    writeSeed(root / "fuzz_extract", name, bytes);
  }
  for (const auto& [name, bytes] : matchPairs()) writeSeed(root / "fuzz_match", name, bytes);
  for (const auto& [name, bytes] : packSeeds()) writeSeed(root / "fuzz_pack", name, bytes);
  for (const auto& [name, bytes] : stiSeeds()) writeSeed(root / "fuzz_sti", name, bytes);
  for (const auto& [name, bytes] : pngSeeds()) writeSeed(root / "fuzz_png", name, bytes);
  return 0;
}
