// Reading an SLF archive from a byte source: the header and the whole
// directory are decoded and checked once, when the reader is made, and kept
// read-only in stored order; a member's bytes are then streamed in bounded
// memory. The file's layout is described in slf/format.h.
//
// Every failure is thrown as SLFError naming the archive by the name the
// caller gave (the path as the user typed it, for the programs): "Unexpected
// end of file in '" for bytes the source does not hold, "Error reading file
// '" for a failed read, or "Out of memory" when the directory does not fit
// in memory. Opening the source ("Can't open file '") is its owner's part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "slf/bytes.h"
#include "slf/error.h"
#include "slf/format.h"

namespace slf {

// The largest piece of a member handed over at once.
constexpr std::size_t kMemberPieceSize = 1u << 20;

// Where a member's bytes lie in the archive.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The bytes of `entry` in an archive of `archiveSize` bytes, when they lie
// inside it; nothing for a negative offset or length, or a member that runs
// past the end. An empty member has no bytes to read: {0, 0}, wherever its
// offset points.
inline std::optional<ByteRange> memberRange(const SLFEntry& entry, std::uint64_t archiveSize) {
  if (entry.length == 0) return ByteRange{};
  if (entry.offset < 0 || entry.length < 0) return std::nullopt;
  const auto offset = static_cast<std::uint64_t>(entry.offset);
  const auto length = static_cast<std::uint64_t>(entry.length);
  if (offset > archiveSize || length > archiveSize - offset) return std::nullopt;
  return ByteRange{offset, length};
}

// What a reader of the directory does with its records: it learns their
// number once the directory is known to fit in the source, before the
// first, and is then handed each record in stored order.
class RecordSink {
 public:
  virtual void expect(std::uint64_t count) = 0;
  virtual void add(const SLFEntry& record) = 0;

 protected:
  ~RecordSink() = default;
};

// The first kHeaderSize bytes of `source`, decoded.
SLFHeader readHeader(ByteSource& source, const std::string& archiveName);

// Reads the header and hands the directory's records to `records`, for a
// reader that keeps them in a container of its own (arcdig's archive keeps
// a list). The directory is the last entryCount * kEntrySize bytes of the
// source; a count of zero or less is an empty directory, and a count whose
// records cannot fit in the source is refused before anything is allocated.
SLFHeader readDirectory(ByteSource& source, const std::string& archiveName, RecordSink& records);

class Reader {
 public:
  // Loads the header and directory of the archive in `source`, which must
  // outlive the reader; `archiveName` is used only in messages.
  Reader(ByteSource& source, std::string archiveName);

  const std::string& archiveName() const { return archiveName_; }
  const SLFHeader& header() const { return header_; }
  const std::vector<SLFEntry>& entries() const { return entries_; }  // stored order
  std::uint64_t archiveSize() const { return source_.size(); }
  ByteSource& source() const { return source_; }

  // Where the member's bytes lie, for a caller that copies them itself; a
  // member whose bytes do not lie inside the archive fails with "Unexpected
  // end of file in '".
  ByteRange memberRange(const SLFEntry& entry) const;

  // Hands the member's bytes to `sink` in order, in pieces of at most
  // kMemberPieceSize bytes, so that memory does not grow with the member.
  // Fails as memberRange does, and with "Unexpected end of file in '" or
  // "Error reading file '" when a read ends early or fails.
  void readMember(const SLFEntry& entry, const std::function<void(const unsigned char*, std::size_t)>& sink) const;

 private:
  ByteSource& source_;
  std::string archiveName_;
  SLFHeader header_{};
  std::vector<SLFEntry> entries_;
};

}  // namespace slf
