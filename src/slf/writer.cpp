// The archive writer. A small member that is a whole source of its own (a
// file) is read straight into one staging buffer, which goes out a megabyte
// at a time: one read per file in place of a read and a write. Larger ranges,
// and ranges of a larger source (members carried over from an old archive),
// go to the sink on their own, which may copy them by its own means. Before
// anything about a member is shown or reported, what is staged ahead of it is
// written out, so that a failed write is reported where it would have been
// without the buffer, with the same names shown before it.
#include "slf/writer.h"

#include <algorithm>
#include <cstring>

namespace slf {
namespace {

// Bytes of the archive gathered before they are written out, and the largest
// member read into that buffer rather than copied on its own.
constexpr std::size_t kStagingSize = 1u << 20;

void copyText(char (&field)[kTextFieldSize], std::string_view text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// Members whose bytes follow each other in one source are read in one
// piece: the runs of members carried over from an archive.
bool continues(const Member& before, const Member& next) {
  return before.source != nullptr && before.source == next.source && before.offset + before.size == next.offset;
}

Piece madePiece(std::vector<unsigned char> bytes) {
  Piece piece;
  piece.length = bytes.size();
  piece.made = std::move(bytes);
  return piece;
}

// The records of members [first, first + count), as they are stored.
std::vector<unsigned char> encodeRecords(const std::vector<Member>& members, const std::vector<std::uint32_t>& offsets,
                                         std::size_t first, std::size_t count) {
  std::vector<unsigned char> block(count * kEntrySize);
  for (std::size_t i = 0; i < count; ++i) {
    const Member& member = members[first + i];
    SLFEntry entry{};
    copyText(entry.name, member.storedName);
    entry.offset = static_cast<std::int32_t>(offsets[first + i]);
    entry.length = static_cast<std::int32_t>(member.size);
    setEntryDetails(entry, member.recordTime);
    encodeEntry(entry, block.data() + i * kEntrySize);
  }
  return block;
}

}  // namespace

Layout layOut(const std::vector<Member>& members, const std::string& archiveName) {
  Layout layout;
  layout.offsets.reserve(members.size());
  std::uint64_t end = kHeaderSize;
  for (const Member& member : members) {
    if (member.size > kMaxArchiveSize - end) failNaming("Archive would be 2 GiB or larger '", archiveName);
    layout.offsets.push_back(static_cast<std::uint32_t>(end));
    end += member.size;
  }
  const std::uint64_t records = std::uint64_t{members.size()} * kEntrySize;
  if (records > kMaxArchiveSize - end) failNaming("Archive would be 2 GiB or larger '", archiveName);
  layout.archiveSize = end + records;
  return layout;
}

SLFHeader makeHeader(std::string_view libraryName, std::string_view basePath, const std::vector<Member>& members) {
  SLFHeader header{};
  copyText(header.libraryName, libraryName);
  copyText(header.basePath, basePath);
  header.entryCount = static_cast<std::int32_t>(members.size());
  const bool nested = std::any_of(members.begin(), members.end(), [](const Member& member) {
    return member.storedName.find('\\') != std::string::npos;
  });
  setHeaderDetails(header, header.entryCount, nested ? Subdirectories::Present : Subdirectories::Absent);
  return header;
}

// Records are made a block at a time, as the reader reads them.
std::vector<Piece> planArchive(const SLFHeader& header, const std::vector<Member>& members, const Layout& layout) {
  std::vector<Piece> plan;
  std::vector<unsigned char> headerBytes(kHeaderSize);
  encodeHeader(header, headerBytes.data());
  plan.push_back(madePiece(std::move(headerBytes)));
  for (std::size_t first = 0; first < members.size();) {
    Piece piece;
    piece.source = members[first].source.get();
    piece.offset = members[first].offset;
    piece.firstMember = first;
    std::size_t end = first;
    do {
      piece.length += members[end++].size;
    } while (end < members.size() && continues(members[end - 1], members[end]));
    piece.memberCount = end - first;
    plan.push_back(std::move(piece));
    first = end;
  }
  for (std::size_t first = 0; first < members.size(); first += kRecordsPerBlock) {
    const std::size_t count = std::min(members.size() - first, kRecordsPerBlock);
    plan.push_back(madePiece(encodeRecords(members, layout.offsets, first, count)));
  }
  return plan;
}

Writer::Writer(ByteSink& sink, std::string archiveName) : sink_(sink), archiveName_(std::move(archiveName)) {}

void Writer::write(const SLFHeader& header, const std::vector<Member>& members, const Layout& layout,
                   const BeforeMember& beforeMember) {
  write(planArchive(header, members, layout), members, beforeMember);
}

void Writer::write(const std::vector<Piece>& plan, const std::vector<Member>& members,
                   const BeforeMember& beforeMember) {
  staging_.reset(new unsigned char[kStagingSize]);
  staged_ = 0;
  for (const Piece& piece : plan) {
    if (piece.source == nullptr) {
      writeBytes(piece.made.data(), piece.made.size());
      continue;
    }
    if (beforeMember) {
      for (std::size_t i = piece.firstMember; i < piece.firstMember + piece.memberCount; ++i) {
        writeStaged();
        beforeMember(i, members[i]);
      }
    }
    copyPiece(piece, members[piece.firstMember]);
  }
  writeStaged();
  staging_.reset();
}

void Writer::writeOut(const unsigned char* bytes, std::size_t count) {
  if (!sink_.write(bytes, count)) failNaming("Error writing archive '", archiveName_);
}

void Writer::writeStaged() {
  const std::size_t count = staged_;
  staged_ = 0;
  if (count > 0) writeOut(staging_.get(), count);
}

void Writer::writeBytes(const unsigned char* bytes, std::size_t count) {
  if (count > kStagingSize - staged_) writeStaged();
  if (count > kStagingSize) {
    writeOut(bytes, count);
    return;
  }
  std::memcpy(staging_.get() + staged_, bytes, count);
  staged_ += count;
}

// A small source read whole is staged with one request; anything else goes
// out on its own, by the sink's means where it has some.
void Writer::copyPiece(const Piece& piece, const Member& first) {
  ByteSource& source = *piece.source;
  if (piece.length <= kLargestStagedMember && piece.offset == 0 && piece.length == source.size()) {
    return stagePiece(piece, first);
  }
  writeStaged();
  switch (sink_.copyFrom(source, piece.offset, piece.length)) {
    case CopyResult::Copied:
      return;
    case CopyResult::NotCopied:
      return copyThroughStaging(piece, first);
    case CopyResult::SourceEnded:
      failSource(ReadResult::Ended, first);
    case CopyResult::SourceFailed:
      failSource(ReadResult::Failed, first);
    case CopyResult::WriteFailed:
      break;
  }
  failNaming("Error writing archive '", archiveName_);
}

void Writer::stagePiece(const Piece& piece, const Member& first) {
  const auto size = static_cast<std::size_t>(piece.length);
  if (size > kStagingSize - staged_) writeStaged();
  const ReadResult result = readSource(*piece.source, piece.offset, size, staging_.get() + staged_);
  if (result != ReadResult::Complete) failSource(result, first);
  staged_ += size;
}

// The staging buffer, empty here, serves as the copy buffer.
void Writer::copyThroughStaging(const Piece& piece, const Member& first) {
  std::uint64_t offset = piece.offset;
  std::uint64_t left = piece.length;
  do {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, kStagingSize));
    const ReadResult result = readSource(*piece.source, offset, count, staging_.get());
    if (result != ReadResult::Complete) failSource(result, first);
    if (count > 0) writeOut(staging_.get(), count);
    offset += count;
    left -= count;
  } while (left > 0);
}

// What a source throws of its own comes after what precedes the member has
// been written out, as the writer's own failures do.
ReadResult Writer::readSource(ByteSource& source, std::uint64_t offset, std::size_t length, unsigned char* into) {
  try {
    return source.read(offset, length, into);
  } catch (...) {
    writeStaged();
    throw;
  }
}

void Writer::failSource(ReadResult result, const Member& first) {
  writeStaged();
  failNaming(result == ReadResult::Ended ? "Unexpected end of file in '" : "Error reading file '", first.sourceName);
}

}  // namespace slf
