/*
 * Codes the SLF header and directory records to and from little-endian bytes, whatever the host's
 * byte order, and reads and writes the game's fields inside each record's 16 reserved bytes. It
 * also checks that a stored path stays inside its folder. Decoders and encoders use the same
 * offsets, so encoding a decoded record gives back its bytes. The setters zero the reserved bytes
 * before writing, so unused ones end up zero.
 */
#include "slf/format.h"

#include <cstring>

#include "slf/windows_names.h"

namespace slf {
namespace {

// Builds the unsigned value, then copies its bits into int32, so values from 0x80000000 up come
// out negative; bytes FF FF FF FF give -1.
std::int32_t readLe32(const unsigned char* bytes) {
  const std::uint32_t value = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                              (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
  std::int32_t result;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

std::uint16_t readLe16(const unsigned char* bytes) {
  // Bytes 0x34 0x12 give 0x1234.
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

void writeLe32(unsigned char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFFu);
}

void writeLe16(unsigned char* bytes, std::uint16_t value) {
  bytes[0] = static_cast<unsigned char>(value & 0xFFu);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

// A bit copy, the inverse of readLe32's: -1 gives 0xFFFFFFFF, so negative counts and offsets are
// written back as they were read.
std::uint32_t asUnsigned(std::int32_t value) {
  std::uint32_t result;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

// Offsets of the game's fields inside the 16 uninterpreted bytes.
constexpr std::size_t kHeaderUsedEntries = 0;
// The sort marker and the version are two-byte fields. The used-entry count fills bytes 0..3, and
// the subdirectory flag is the single byte 8.
constexpr std::size_t kHeaderSortMarker = 4;
constexpr std::size_t kHeaderVersion = 6;
constexpr std::size_t kHeaderSubdirectories = 8;
constexpr std::size_t kEntryState = 0;
// The modification time fills bytes 4..11 as two little-endian halves, low half first.
constexpr std::size_t kEntryModified = 4;

}  // namespace

SLFHeader decodeHeader(const unsigned char* bytes) {
  SLFHeader header;
  std::memcpy(header.libraryName, bytes, kTextFieldSize);
  std::memcpy(header.basePath, bytes + kTextFieldSize, kTextFieldSize);
  // The count follows the two 256-byte text fields, at byte 512; reserved fills 516..531, the
  // header's end.
  header.entryCount = readLe32(bytes + 2 * kTextFieldSize);
  std::memcpy(header.reserved, bytes + 2 * kTextFieldSize + 4, sizeof header.reserved);
  return header;
}

SLFEntry decodeEntry(const unsigned char* bytes) {
  SLFEntry entry;
  std::memcpy(entry.name, bytes, kTextFieldSize);
  // Offset at byte 256, length at 260, reserved at 264..279.
  entry.offset = readLe32(bytes + kTextFieldSize);
  entry.length = readLe32(bytes + kTextFieldSize + 4);
  std::memcpy(entry.reserved, bytes + kTextFieldSize + 8, sizeof entry.reserved);
  return entry;
}

void encodeHeader(const SLFHeader& header, unsigned char* bytes) {
  std::memcpy(bytes, header.libraryName, kTextFieldSize);
  std::memcpy(bytes + kTextFieldSize, header.basePath, kTextFieldSize);
  writeLe32(bytes + 2 * kTextFieldSize, asUnsigned(header.entryCount));
  std::memcpy(bytes + 2 * kTextFieldSize + 4, header.reserved, sizeof header.reserved);
}

void encodeEntry(const SLFEntry& entry, unsigned char* bytes) {
  std::memcpy(bytes, entry.name, kTextFieldSize);
  writeLe32(bytes + kTextFieldSize, asUnsigned(entry.offset));
  writeLe32(bytes + kTextFieldSize + 4, asUnsigned(entry.length));
  std::memcpy(bytes + kTextFieldSize + 8, entry.reserved, sizeof entry.reserved);
}

void setHeaderDetails(SLFHeader& header, std::int32_t usedEntries, Subdirectories subdirectories) {
  // Zeroed first, so bytes 9..15 are zero whatever a decoded header left there.
  std::memset(header.reserved, 0, sizeof header.reserved);
  writeLe32(header.reserved + kHeaderUsedEntries, asUnsigned(usedEntries));
  writeLe16(header.reserved + kHeaderSortMarker, kSortedMarker);
  writeLe16(header.reserved + kHeaderVersion, kLibraryVersion);
  header.reserved[kHeaderSubdirectories] = subdirectories == Subdirectories::Present ? 1 : 0;
}

std::int32_t usedEntryCount(const SLFHeader& header) { return readLe32(header.reserved + kHeaderUsedEntries); }

std::uint16_t sortMarker(const SLFHeader& header) { return readLe16(header.reserved + kHeaderSortMarker); }

std::uint16_t libraryVersion(const SLFHeader& header) { return readLe16(header.reserved + kHeaderVersion); }

std::uint8_t subdirectoryFlag(const SLFHeader& header) { return header.reserved[kHeaderSubdirectories]; }

void setEntryDetails(SLFEntry& entry, std::uint64_t modified) {
  std::memset(entry.reserved, 0, sizeof entry.reserved);
  entry.reserved[kEntryState] = kEntryInUse;
  // 0x0000000100000002 stores 2 in bytes 4..7 and 1 in bytes 8..11.
  writeLe32(entry.reserved + kEntryModified, static_cast<std::uint32_t>(modified & 0xFFFFFFFFu));
  writeLe32(entry.reserved + kEntryModified + 4, static_cast<std::uint32_t>(modified >> 32));
}

std::uint8_t entryState(const SLFEntry& entry) { return entry.reserved[kEntryState]; }

std::uint64_t entryModified(const SLFEntry& entry) {
  const auto low = asUnsigned(readLe32(entry.reserved + kEntryModified));
  const auto high = asUnsigned(readLe32(entry.reserved + kEntryModified + 4));
  // Both halves are read as unsigned, so a set top bit in the low half cannot sign-extend into the
  // high half.
  return (std::uint64_t{high} << 32) | low;
}

std::string_view fieldText(const char (&field)[kTextFieldSize]) {
  const void* zero = std::memchr(field, '\0', kTextFieldSize);
  // Without a zero byte the text is all 256 bytes; the view points into `field` and lives only as
  // long as it.
  const std::size_t length =
      zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : kTextFieldSize;
  return std::string_view(field, length);
}

// A relative path that stays below the directory it is joined to: it does not
// start with a separator, holds no colon (drive prefix, drive-relative name or
// stream) and no component "..", nor a component the rules reserve.
bool staysInside(std::string_view path, NameRules rules) {
  if (!path.empty() && isPathSeparator(path.front())) return false;
  // A colon anywhere refuses the path, covering "C:x", "C:\\x" and "name:stream".
  if (path.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  // The `<=` also checks the empty component after a trailing separator, or an empty path's only
  // one. `start = end + 1` passes the size after the last component, ending the loop. "a\\.."
  // yields "a", then "..", and is refused.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") return false;
    if (rules == NameRules::Windows && isWindowsHostileComponent(component)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace slf
