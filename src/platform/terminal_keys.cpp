#include "platform/terminal_keys.h"

#include <cstdlib>
#include <cwchar>

namespace platform {
namespace {

constexpr int kEscape = 27;

// The number of continuation bytes a UTF-8 lead byte announces; 0 for any
// other byte.
int utf8ContinuationCount(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

// Reads the UTF-8 continuation bytes that `lead` announces, as far as they come.
void readRestOfUtf8(int lead, const TerminalByteSource& nextByte) {
  for (int remaining = utf8ContinuationCount(lead); remaining > 0; --remaining) {
    const int next = nextByte(kKeyFollowMs);
    if (next < 0x80 || next > 0xBF) return;
  }
}

// Reads the bytes that complete the character starting with `first`.
void readRestOfCharacter(int first, const TerminalByteSource& nextByte, KeyCharacters characters) {
  if (characters == KeyCharacters::Utf8Assumed) return readRestOfUtf8(first, nextByte);
  if (MB_CUR_MAX == 1) return;
  std::mbstate_t state{};
  char byte = static_cast<char>(first);
  wchar_t character = 0;
  std::size_t result = std::mbrtowc(&character, &byte, 1, &state);
  while (result == static_cast<std::size_t>(-2)) {  // incomplete: more bytes belong to it
    const int next = nextByte(kKeyFollowMs);
    if (next < 0) return;
    byte = static_cast<char>(next);
    result = std::mbrtowc(&character, &byte, 1, &state);
  }
}

void discardEscapeSequence(const TerminalByteSource& nextByte, KeyCharacters characters) {
  const int introducer = nextByte(kKeyFollowMs);
  if (introducer == '[') {  // CSI: parameters, then one final byte 0x40..0x7E
    int byte = nextByte(kKeyFollowMs);
    if (byte == '[') {  // the Linux console's F1..F5: ESC [ [ and one letter
      nextByte(kKeyFollowMs);
      return;
    }
    for (; byte >= 0; byte = nextByte(kKeyFollowMs)) {
      if (byte >= 0x40 && byte <= 0x7E) break;
    }
  } else if (introducer == 'O') {  // SS3: one more byte
    nextByte(kKeyFollowMs);
  } else if (introducer >= 0) {  // Alt with a key: that key's character
    readRestOfCharacter(introducer, nextByte, characters);
  }
}

}  // namespace

int readTerminalKey(const TerminalByteSource& nextByte, KeyCharacters characters) {
  const int first = nextByte(-1);
  if (first < 0) return -1;
  if (first == kEscape) {
    discardEscapeSequence(nextByte, characters);
  } else {
    readRestOfCharacter(first, nextByte, characters);
  }
  return first;
}

}  // namespace platform
