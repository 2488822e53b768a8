// The STI reader on arbitrary bytes: parse refuses or accepts; what it
// accepts serializes back to the same bytes; what split accepts assembles
// back to the same bytes, and an edited frame assembles into a file that
// reads back to the edited frames; validate (info's and import's check)
// accepts exactly what split (export's) accepts. Any other outcome aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sti/sti.h"

namespace {

void requireSame(const std::vector<std::uint8_t>& bytes, const std::uint8_t* data, std::size_t size) {
  if (bytes.size() != size || !std::equal(bytes.begin(), bytes.end(), data)) std::abort();
}

void checkEditedFrameReadsBack(const sti::Split& split) {
  std::vector<sti::Frame> frames = split.frames;
  for (sti::Frame& frame : frames) {
    if (frame.indices.empty()) continue;
    frame.indices[0] = static_cast<std::uint8_t>(frame.indices[0] + 1);
    const std::vector<std::uint8_t> bytes = sti::serialize(sti::assemble(split.blueprint, frames));
    if (sti::split(sti::parse(bytes.data(), bytes.size())).frames != frames) std::abort();
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sti::Image image;
  try {
    image = sti::parse(data, size);
  } catch (const sti::FormatError&) {
    return 0;
  }
  requireSame(sti::serialize(image), data, size);
  if (image.isRgb()) {
    const sti::Split16 split = sti::split16(image);
    requireSame(sti::serialize(sti::assemble16(split.blueprint, split.frame)), data, size);
    return 0;
  }
  bool valid = true;
  try {
    sti::validate(image);
  } catch (const sti::FormatError&) {
    valid = false;
  }
  sti::Split split;
  try {
    split = sti::split(image);
  } catch (const sti::FormatError&) {
    if (valid) std::abort();
    return 0;
  }
  if (!valid) std::abort();
  requireSame(sti::serialize(sti::assemble(split.blueprint, split.frames)), data, size);
  checkEditedFrameReadsBack(split);
  return 0;
}
