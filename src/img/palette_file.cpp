/*
 * Converts palettes to and from files of their own. gimpPalette writes all 256 entries as a GIMP
 * palette. readPaletteFile accepts an 8-bit STI image's palette, or checks a GIMP palette's first
 * line and hands the text to readGimpPalette, which reads colour lines one by one through channel.
 */
#include "img/palette_file.h"

#include <cstdio>
#include <cstring>

#include "img/names.h"

namespace img {
namespace {

constexpr std::string_view kGimpMagic = "GIMP Palette";

// Trims spaces, tabs and carriage returns from both ends, so CRLF lines compare like LF ones.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// One channel of a colour line, 0 to 255, at the front of `text`; moves past it.
int channel(std::string_view& text) {
  text = trimmed(text);
  int value = 0;
  std::size_t digits = 0;
  // Digits stop being taken once the value passes 255. A long run such as "99999" stops at 999 and
  // is refused below instead of overflowing int.
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && value <= 255) {
    value = value * 10 + (text[digits] - '0');
    ++digits;
  }
  // A number must end at a blank or at the end of the line: "12x" or "1,2" gives -1.
  const bool ends = digits == text.size() || text[digits] == ' ' || text[digits] == '\t';
  if (digits == 0 || value > 255 || !ends) return -1;
  text.remove_prefix(digits);
  return value;
}

sti::Palette readGimpPalette(std::string_view text) {
  // Starts all zero, so entries past the last colour read stay black.
  sti::Palette palette{};
  std::size_t colours = 0;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (lineNumber == 1) continue;  // the magic line, checked by the caller
    // rfind(prefix, 0) == 0 is a prefix test. Blank lines, '#' comments and the Name and Columns
    // headers carry no colour.
    if (line.empty() || line.front() == '#' || line.rfind("Name:", 0) == 0 || line.rfind("Columns:", 0) == 0) continue;
    // Checked before a line is parsed, so any colour line after the 256th throws.
    if (colours == sti::kColourCount) throw Error{"more than 256 colours"};
    for (std::size_t c = 0; c < 3; ++c) {
      const int value = channel(line);
      if (value < 0) {
        throw Error{"line " + std::to_string(lineNumber) + ": expected red, green and blue from 0 to 255"};
      }
      // Colour k's red, green and blue go to bytes 3k, 3k+1 and 3k+2. Text after the third number,
      // such as the "Index N" that gimpPalette writes, is ignored.
      palette[3 * colours + c] = static_cast<std::uint8_t>(value);
    }
    ++colours;
  }
  if (colours == 0) throw Error{"no colours"};
  return palette;
}

}  // namespace

std::string paletteFileName(std::string_view fileName) { return std::string(stemOf(fileName)) + ".gpl"; }

std::string gimpPalette(const sti::Palette& palette, std::string_view name) {
  std::string text = "GIMP Palette\nName: ";
  // Line breaks in the name become spaces, so the name stays on its Name line.
  for (char c : name) text += c == '\n' || c == '\r' ? ' ' : c;
  text += "\nColumns: 16\n#\n";
  char line[40];
  for (std::size_t entry = 0; entry < sti::kColourCount; ++entry) {
    // Each channel is padded to three columns: entry 5 holding 255,0,16 gives "255   0  16\tIndex
    // 5". The longest line fits in 40 bytes.
    std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %zu\n", unsigned{palette[3 * entry]},
                  unsigned{palette[3 * entry + 1]}, unsigned{palette[3 * entry + 2]}, entry);
    text += line;
  }
  return text;
}

sti::Palette readPaletteFile(const std::vector<std::uint8_t>& bytes) {
  // Bytes starting with "STCI" are taken as an STI image. A damaged one is refused with the
  // parser's message, and a 16-bit one because it has no palette.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "STCI", 4) == 0) {
    sti::Image image;
    try {
      image = sti::parse(bytes.data(), bytes.size());
    } catch (const sti::FormatError& error) {
      throw Error{std::string("damaged image: ") + error.what()};
    }
    if (image.isRgb()) throw Error{"a 16-bit image, which has no palette"};
    return image.palette;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);  // a byte order mark some editors write
  // Only the trimmed first line must equal "GIMP Palette"; readGimpPalette skips that line.
  if (trimmed(text.substr(0, text.find('\n'))) != kGimpMagic) {
    throw Error{"neither an 8-bit STI image nor a GIMP palette"};
  }
  return readGimpPalette(text);
}

}  // namespace img
