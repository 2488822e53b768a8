// The SLF format: its records and how they are coded, the order in which the
// game looks names up, the one letter-case fold, the matcher, and the rule
// for names that stay inside the folder they are joined to.
//
// File layout (all integers little-endian):
//   bytes 0..531                  header (SLFHeader)
//   between header and directory  member data, reached only through records
//   last entryCount * 280 bytes   directory (SLFEntry records, stored order)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "slf/error.h"

namespace slf {

constexpr std::size_t kTextFieldSize = 256;
constexpr std::size_t kHeaderSize = 532;
constexpr std::size_t kEntrySize = 280;

// Directory records are read and written in blocks of this many, so that a
// large directory costs a few large requests rather than one per record.
constexpr std::size_t kRecordsPerBlock = 4096;

// The largest archive the game can address: offsets and lengths are signed
// 32-bit numbers.
constexpr std::uint64_t kMaxArchiveSize = 2147483647;

// The 532-byte header at the start of an archive.
struct SLFHeader {
  char libraryName[kTextFieldSize];
  char basePath[kTextFieldSize];
  std::int32_t entryCount;  // zero or negative: empty directory
  unsigned char reserved[16];
};

// One 280-byte directory record.
struct SLFEntry {
  char name[kTextFieldSize];
  std::int32_t offset;  // first byte of the member, from the start of the file
  std::int32_t length;  // size of the member in bytes
  unsigned char reserved[16];
};

// Decodes records from their on-disk bytes (independent of host byte order).
SLFHeader decodeHeader(const unsigned char* bytes);
SLFEntry decodeEntry(const unsigned char* bytes);

// Encodes records into their on-disk bytes (kHeaderSize or kEntrySize of
// them); the exact inverse of the decoders, the uninterpreted bytes included.
void encodeHeader(const SLFHeader& header, unsigned char* bytes);
void encodeEntry(const SLFEntry& entry, unsigned char* bytes);

// What the game reads from the 16 bytes after the entry count: the number of
// entries in use (the count itself in a sound archive), a marker that the
// records are sorted, the format version and whether any name holds a
// backslash. The rest is zero.
constexpr std::uint16_t kSortedMarker = 0xFFFF;
constexpr std::uint16_t kLibraryVersion = 0x0200;
enum class Subdirectories { Absent, Present };
void setHeaderDetails(SLFHeader& header, std::int32_t usedEntries, Subdirectories subdirectories);
std::int32_t usedEntryCount(const SLFHeader& header);
std::uint16_t sortMarker(const SLFHeader& header);
std::uint16_t libraryVersion(const SLFHeader& header);
std::uint8_t subdirectoryFlag(const SLFHeader& header);

// What the game reads from the 16 bytes after a record's length: a state
// (only kEntryInUse entries are found) and the file's modification time as a
// FILETIME, 100 ns intervals since 1601-01-01 UTC. The rest is zero.
constexpr std::uint8_t kEntryInUse = 0;
void setEntryDetails(SLFEntry& entry, std::uint64_t modified);
std::uint8_t entryState(const SLFEntry& entry);
std::uint64_t entryModified(const SLFEntry& entry);

// The format's one letter-case fold: A-Z read as a-z, every other byte as
// itself. The game's lookup and the matcher fold this way, and nothing else.
constexpr unsigned char foldAscii(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}
constexpr char foldAscii(char byte) { return static_cast<char>(foldAscii(static_cast<unsigned char>(byte))); }

// True when `name` ends in `suffix` (lower case) under the fold: "GUN.STI"
// ends in ".sti".
bool endsWithFolded(std::string_view name, std::string_view suffix);

// The order in which the game looks names up: byte by byte as unsigned
// values, with the letters A-Z folded to a-z (the matcher's fold); a name
// comes before every longer name it begins. Negative, zero or positive as
// `left` sorts before, equal to or after `right`. Names that compare equal
// cannot both be found.
int compareLookupOrder(std::string_view left, std::string_view right);
// `name` with A-Z folded: two keys compared as plain bytes (std::string's
// order) compare as compareLookupOrder compares their names. For sorting
// many names, each folded once.
std::string lookupKey(std::string_view name);

// The text of a fixed field: its bytes up to the first zero byte, or all of
// them when the field holds none. Never reads past the field.
std::string_view fieldText(const char (&field)[kTextFieldSize]);

// True when the whole name matches the whole pattern. '*' matches any run of
// bytes, '?' any one byte; every other byte matches itself with the letters
// A-Z folded to a-z (nothing else folds). Constant memory, allocation-free,
// time bounded by the product of the two lengths.
bool wildcardMatch(std::string_view pattern, std::string_view name);
bool wildcardMatch(const char* pattern, const char* name);

// The bytes that separate folders in a stored name or an output path: the
// backslash the format uses, and the slash that systems take for one.
constexpr bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// The names that the system an output goes to reserves for itself, beyond
// the separators and "..": none, or those of Windows (isWindowsHostileComponent
// in slf/windows_names.h). The front ends say which, from their file system.
enum class NameRules { Plain, Windows };

// True for a stored name (or path) that stays below the directory it is
// joined to: it does not start with a backslash or slash, holds no colon and
// no component "..", nor a component that `rules` reserve. arcdig refuses
// to extract every other name; arcpack checks names by the same rule.
bool staysInside(std::string_view path, NameRules rules);

}  // namespace slf
