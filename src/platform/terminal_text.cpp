#include "platform/terminal_text.h"

#include <cstdint>
#include <cstdlib>
#include <cwchar>

namespace platform {
namespace {

bool isAsciiControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// In a single-byte character set the bytes 0x80..0x9F are the C1 controls.
bool isSingleByteControl(unsigned char byte) { return isAsciiControl(byte) || (byte >= 0x80 && byte <= 0x9F); }

std::string hideControls(std::string_view text, bool (*isControl)(unsigned char)) {
  std::string shown(text);
  for (char& c : shown) {
    if (isControl(static_cast<unsigned char>(c))) c = '?';
  }
  return shown;
}

// Decodes `text` in the locale's multibyte character set (UTF-8, say): each
// C0, DEL or C1 character becomes one '?', whatever its length in bytes;
// printable characters stay as they are. A byte that starts no valid
// character is judged on its own, as in a single-byte set, so that a lone
// 0x9B cannot act as CSI either.
std::string hideMultibyteControls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < text.size()) {
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) || length == 0) {
      state = std::mbstate_t{};
      const auto byte = static_cast<unsigned char>(text[at]);
      shown += isSingleByteControl(byte) ? '?' : text[at];
      ++at;
      continue;
    }
    const auto code = static_cast<std::uint32_t>(character);
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      shown += '?';
    } else {
      shown.append(text, at, length);
    }
    at += length;
  }
  return shown;
}

}  // namespace

std::string terminalSafe(std::string_view text, TextDisplay display) {
  switch (display) {
    case TextDisplay::Verbatim:
      return std::string(text);
    case TextDisplay::HideAsciiControls:
      return hideControls(text, isAsciiControl);
    case TextDisplay::HideAllControls:
      break;
  }
  return MB_CUR_MAX == 1 ? hideControls(text, isSingleByteControl) : hideMultibyteControls(text);
}

}  // namespace platform
