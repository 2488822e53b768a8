// info: an image's header and its sub-images, one line each, tab-separated
// so that cut, awk and spreadsheets read it.
#include <cstdio>

#include "img/picture.h"
#include "img/sources.h"
#include "sti/fields.h"

namespace img {
namespace {

// Prints at least two upper-case hex digits after "0x". For example, 5 gives "0x05" and 0x1234
// gives "0x1234". The 16-byte buffer holds any 32-bit value with its prefix.
std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
  return text;
}

// Sub-image `index`'s application data as lower-case hex, two digits a byte, high nibble first:
// bytes 0x1F 0xA0 give "1fa0". It is "-" when the image holds no entry for that index.
std::string appDataText(const sti::Image& image, std::size_t index) {
  if (index >= image.appData.size()) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : image.appData[index].bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Builds one tab-separated line of the frame table from the given columns, in order.
std::string line(std::initializer_list<std::string> columns) {
  std::string text;
  for (const std::string& column : columns) {
    if (!text.empty()) text += '\t';
    text += column;
  }
  return text;
}

void printImage(const ImageFile& file, bool first, Run& run) {
  // The same checks as export's: an image info calls good is one export takes.
  const sti::Image image = sti::parse(file.bytes.data(), file.bytes.size());
  sti::validate(image);
  const sti::Header& header = image.header;
  // A blank line separates each image's block from the previous one. `first` stays true until an
  // image has printed.
  if (!first) run.say("");
  run.say("name\t" + file.displayName);
  run.say("depth\t" + std::to_string(header.depth));
  run.say("flags\t" + hex(header.flags));
  run.say(std::string("palette\t") + (image.isRgb() ? "none" : std::to_string(header.indexed.colourCount) + " colours"));
  // A 16-bit image counts as one sub-image. It is listed as frame 0 at 0,0 with its stored size,
  // so its table has the same columns as an 8-bit one.
  const std::size_t count = image.isRgb() ? 1 : image.subImages.size();
  run.say("sub-images\t" + std::to_string(count));
  run.say("app-data size\t" + std::to_string(header.appDataSize));
  run.say("frame\twidth\theight\tx\ty\toffset\tlength\tapp data");
  if (image.isRgb()) {
    run.say(line({"0", std::to_string(header.width), std::to_string(header.height), "0", "0", "0",
                  std::to_string(header.storedSize), "-"}));
    return;
  }
  for (std::size_t i = 0; i < image.subImages.size(); ++i) {
    std::string text = std::to_string(i);
    // The sub-image header's fields in the order of the columns.
    sti::forEachSubImageField(image.subImages[i], [&text](const sti::Field&, auto value) {
      text += '\t' + std::to_string(value);
    });
    run.say(text + '\t' + appDataText(image, i));
  }
}

}  // namespace

void printInfo(const CommandLine& commandLine, Run& run) {
  bool first = true;
  forEachImage(commandLine, run, [&](const ImageFile& file) {
    // `first` turns false only when attempt reports success. So images that fail before the first
    // good one add no blank line.
    if (run.attempt([&] { printImage(file, first, run); }, imageRead(file, Command::Info))) first = false;
  });
}

}  // namespace img
