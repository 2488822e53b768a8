/*
 * Reads an archive's header and directory from a ByteSource and streams a member's bytes through a
 * reused buffer. readOrFail turns each read's result into the archive's error message.
 * readDirectory reads the header, checks that the directory fits in the source, then decodes
 * records block by block into a RecordSink. Reader keeps those records in its own vector through
 * VectorRecords. A member's range is checked before any buffer for it is allocated.
 */
#include "slf/reader.h"

#include <algorithm>
#include <memory>
#include <new>

namespace slf {
namespace {

void readOrFail(ByteSource& source, std::uint64_t offset, std::size_t length, unsigned char* into,
                const std::string& archiveName) {
  // A read that ends early reports an end of file; a failed read, or any result the switch does
  // not list, falls to the read-error message after it.
  switch (source.read(offset, length, into)) {
    case ReadResult::Complete:
      return;
    case ReadResult::Ended:
      failNaming("Unexpected end of file in '", archiveName);
    case ReadResult::Failed:
      break;
  }
  failNaming("Error reading file '", archiveName);
}

// The records of the directory fill the reader's vector.
class VectorRecords final : public RecordSink {
 public:
  explicit VectorRecords(std::vector<SLFEntry>& records) : records_(records) {}
  // The count has already been checked against the source's size, so this reserve is bounded by
  // it; a std::bad_alloc here is caught in readDirectory.
  void expect(std::uint64_t count) override { records_.reserve(static_cast<std::size_t>(count)); }
  void add(const SLFEntry& record) override { records_.push_back(record); }

 private:
  std::vector<SLFEntry>& records_;
};

}  // namespace

SLFHeader readHeader(ByteSource& source, const std::string& archiveName) {
  unsigned char bytes[kHeaderSize];
  readOrFail(source, 0, kHeaderSize, bytes, archiveName);
  return decodeHeader(bytes);
}

// The count is checked against the source's size, but the memory for the
// records may still run out; that ends the run with a message, not a crash.
SLFHeader readDirectory(ByteSource& source, const std::string& archiveName, RecordSink& records) {
  const SLFHeader header = readHeader(source, archiveName);
  // A zero or negative count returns the header with no records, and the sink's expect is never
  // called.
  if (header.entryCount <= 0) return header;
  const auto count = static_cast<std::uint64_t>(header.entryCount);
  const std::uint64_t directorySize = count * kEntrySize;
  // This check comes before expect and the block allocation, so a count the source cannot hold
  // allocates nothing.
  if (directorySize > source.size()) failNaming("Unexpected end of file in '", archiveName);
  try {
    records.expect(count);
    // Left uninitialised: every byte used is read into it first.
    const auto blockRecords = static_cast<std::size_t>(std::min<std::uint64_t>(count, kRecordsPerBlock));
    const std::unique_ptr<unsigned char[]> block(new unsigned char[blockRecords * kEntrySize]);
    // The directory is the last directorySize bytes; the check above keeps this subtraction from
    // wrapping.
    std::uint64_t offset = source.size() - directorySize;
    for (std::uint64_t remaining = count; remaining > 0;) {
      const auto inBlock = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kRecordsPerBlock));
      readOrFail(source, offset, inBlock * kEntrySize, block.get(), archiveName);
      for (std::size_t i = 0; i < inBlock; ++i) records.add(decodeEntry(block.get() + i * kEntrySize));
      offset += inBlock * kEntrySize;
      remaining -= inBlock;
    }
  } catch (const std::bad_alloc&) {
    // This covers a std::bad_alloc from expect, from the block, or from add.
    failOutOfMemory();
  }
  return header;
}

Reader::Reader(ByteSource& source, std::string archiveName) : source_(source), archiveName_(std::move(archiveName)) {
  VectorRecords records(entries_);
  // readDirectory throws on any failure, so a reader is never left half-built.
  header_ = readDirectory(source_, archiveName_, records);
}

ByteRange Reader::memberRange(const SLFEntry& entry) const {
  const std::optional<ByteRange> range = slf::memberRange(entry, source_.size());
  // Nothing comes back for a negative offset or length, or for bytes that run past the end.
  if (!range) failNaming("Unexpected end of file in '", archiveName_);
  return *range;
}

void Reader::readMember(const SLFEntry& entry,
                        const std::function<void(const unsigned char*, std::size_t)>& sink) const {
  const ByteRange range = memberRange(entry);
  // An empty member never calls the sink.
  if (range.length == 0) return;
  std::vector<unsigned char> piece;
  try {
    // The buffer is min(length, kMemberPieceSize): a 300-byte member gets 300 bytes, and a 3 MiB
    // member gets one 1 MiB buffer, reused three times.
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(range.length, kMemberPieceSize)));
  } catch (const std::bad_alloc&) {
    failOutOfMemory();
  }
  for (std::uint64_t done = 0; done < range.length;) {
    // Only the last piece can be shorter: 2.5 MiB goes as 1 MiB, 1 MiB, then 0.5 MiB.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(range.length - done, piece.size()));
    readOrFail(source_, range.offset + done, count, piece.data(), archiveName_);
    sink(piece.data(), count);
    done += count;
  }
}

}  // namespace slf
