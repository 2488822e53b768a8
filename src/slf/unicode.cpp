/*
 * Checks UTF-8 well-formedness by hand, and supplies the folding for builds without a Unicode
 * library, which reports itself unavailable and returns text unchanged.
 */
#include "slf/unicode.h"

#include <cstdint>

namespace slf {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

class Unavailable final : public UnicodeFolding {
 public:
  bool available() const override { return false; }
  std::string foldAndCompose(std::string_view text) const override { return std::string(text); }
};

}  // namespace

bool isValidUtf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80u) {
      ++at;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t smallest = 0;
    // Lead bytes 0x80–0xC1 and 0xF5–0xFF fall to the else branch, so stray continuation bytes are
    // rejected here.
    if (lead >= 0xC2u && lead <= 0xDFu) {
      length = 2, value = lead & 0x1Fu, smallest = 0x80;
    } else if (lead >= 0xE0u && lead <= 0xEFu) {
      length = 3, value = lead & 0x0Fu, smallest = 0x800;
    } else if (lead >= 0xF0u && lead <= 0xF4u) {
      length = 4, value = lead & 0x07u, smallest = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused.
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(text[at + i]);
      if (!isContinuation(byte)) return false;
      value = (value << 6) | (byte & 0x3Fu);
    }
    // `smallest` rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. F4 90 80 80
    // decodes to 0x110000, which is above the limit.
    if (value < smallest || value > 0x10FFFFu || (value >= 0xD800u && value <= 0xDFFFu)) return false;
    at += length;
  }
  return true;
}

const UnicodeFolding& unavailableUnicodeFolding() {
  // A function-local static, so every caller shares one instance.
  static const Unavailable folding;
  return folding;
}

}  // namespace slf
