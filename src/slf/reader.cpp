#include "slf/reader.h"

#include <algorithm>
#include <list>
#include <new>

#include "common/program.h"
#include "platform/buffered_copy.h"

namespace slf {
namespace {

[[noreturn]] void failReading(platform::ReadStatus status, const std::string& path) {
  failNaming(status == platform::ReadStatus::EndOfFile ? "Unexpected end of file in '" : "Error reading file '", path);
}

[[noreturn]] void failOutOfMemory() { throw SLFError{std::string(common::kOutOfMemory)}; }

void reserveFor(std::vector<SLFEntry>& records, std::uint64_t count) {
  records.reserve(records.size() + static_cast<std::size_t>(count));
}

// A list takes its nodes one by one; the heap is told how much is coming
// (the list and one full list of matches).
void reserveFor(std::list<SLFEntry>&, std::uint64_t count) {
  platform::reserveHeap(static_cast<std::size_t>(count) * 2 * (sizeof(SLFEntry) + 32));
}

}  // namespace

std::unique_ptr<platform::InputFile> openArchive(const std::string& path, platform::FileSystem& fileSystem) {
  std::unique_ptr<platform::InputFile> input = fileSystem.openForReading(path);
  if (!input) failNaming("Can't open file '", path);
  return input;
}

SLFHeader readHeader(platform::InputFile& input, const std::string& path) {
  unsigned char bytes[kHeaderSize];
  const platform::ReadStatus status = input.read(bytes, kHeaderSize);
  if (status != platform::ReadStatus::Complete) failReading(status, path);
  return decodeHeader(bytes);
}

// The directory is the last entryCount * 280 bytes of the file. A count whose
// records cannot fit in the file is refused before anything is allocated, so
// memory stays bounded by what the file holds.
std::uint64_t findDirectory(platform::InputFile& input, const SLFHeader& header, const std::string& path) {
  if (header.entryCount <= 0) return 0;
  const auto count = static_cast<std::uint64_t>(header.entryCount);
  const std::uint64_t directorySize = count * kEntrySize;
  const std::uint64_t fileSize = input.size();
  if (directorySize > fileSize || !input.seek(fileSize - directorySize)) {
    failNaming("Unexpected end of file in '", path);
  }
  return count;
}

// The count was checked against the file's size, but the memory for the
// records may still run out; that ends the run with a message, not a crash.
template <class Records>
void readRecords(platform::InputFile& input, std::uint64_t count, const std::string& path, Records& records) {
  try {
    reserveFor(records, count);
    // Left uninitialised: every byte used is read into it first.
    const auto blockRecords = static_cast<std::size_t>(std::min<std::uint64_t>(count, kRecordsPerBlock));
    const std::unique_ptr<unsigned char[]> block(new unsigned char[blockRecords * kEntrySize]);
    for (std::uint64_t remaining = count; remaining > 0;) {
      const auto inBlock = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kRecordsPerBlock));
      const platform::ReadStatus status = input.read(block.get(), inBlock * kEntrySize);
      if (status != platform::ReadStatus::Complete) failReading(status, path);
      for (std::size_t i = 0; i < inBlock; ++i) records.push_back(decodeEntry(block.get() + i * kEntrySize));
      remaining -= inBlock;
    }
  } catch (const std::bad_alloc&) {
    failOutOfMemory();
  }
}

template void readRecords(platform::InputFile&, std::uint64_t, const std::string&, std::vector<SLFEntry>&);
template void readRecords(platform::InputFile&, std::uint64_t, const std::string&, std::list<SLFEntry>&);

Reader::Reader(const std::string& path, platform::FileSystem& fileSystem)
    : path_(path), input_(openArchive(path, fileSystem)), header_(readHeader(*input_, path_)) {
  readRecords(*input_, findDirectory(*input_, header_, path_), path_, entries_);
}

void Reader::readMember(const SLFEntry& entry, const std::function<void(const unsigned char*, std::size_t)>& sink) {
  if (entry.length == 0) return;
  const auto offset = static_cast<std::uint64_t>(entry.offset);
  const auto length = static_cast<std::uint64_t>(entry.length);
  if (entry.offset < 0 || entry.length < 0 || offset + length > fileSize()) {
    failNaming("Unexpected end of file in '", path_);
  }
  std::vector<unsigned char> piece;
  try {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, platform::kCopyPieceSize)));
  } catch (const std::bad_alloc&) {
    failOutOfMemory();
  }
  for (std::uint64_t done = 0; done < length;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, piece.size()));
    const platform::ReadStatus status = input_->readAt(piece.data(), count, offset + done);
    if (status != platform::ReadStatus::Complete) failReading(status, path_);
    sink(piece.data(), count);
    done += count;
  }
}

}  // namespace slf
