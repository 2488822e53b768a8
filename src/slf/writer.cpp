// The archive writer. Small members are read straight into one staging
// buffer, which goes out a megabyte at a time: one read per file in place of
// a seek, a read and a write. Before anything about a member is shown or
// reported, what is staged ahead of it is written out, so that a failed
// write is reported where it would have been without the buffer, with the
// same names shown before it.
#include "slf/writer.h"

#include <algorithm>
#include <cstring>

namespace slf {
namespace {

// Bytes of the archive gathered before they are written out, and the largest
// member read into that buffer rather than copied on its own.
constexpr std::size_t kStagingSize = 1u << 20;
constexpr std::uint64_t kLargestStagedMember = kStagingSize / 4;

void copyText(char (&field)[kTextFieldSize], std::string_view text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// A file whose size, time or identity differ from what was seen before was
// written to while it was copied, or replaced: its bytes may be a mix.
bool isAsFound(const platform::FileInfo& now, const Member& member) {
  return now.kind == platform::PathKind::RegularFile && now.size == member.size && now.modified == member.modified &&
         now.identity == member.identity;
}

// Members whose bytes follow each other in one open input are copied in one
// piece: the runs of members carried over from an archive.
bool continues(const Member& before, const Member& next) {
  return before.source.open != nullptr && before.source.open == next.source.open &&
         before.source.offset + before.size == next.source.offset;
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

Writer::Writer(platform::FileSystem& fileSystem, std::string archiveName)
    : fileSystem_(fileSystem), archiveName_(std::move(archiveName)) {}

void Writer::write(const SLFHeader& header, std::vector<Member> members, const Layout& layout,
                   platform::Placement placement, const std::string& outputPath, const BeforeMember& beforeMember) {
  staging_.reset(new unsigned char[kStagingSize]);
  staged_ = 0;
  output_ = fileSystem_.createOutputFile(outputPath, placement, layout.archiveSize, platform::InPlaceRewrite::Never);
  if (!output_) failNaming("Can't create archive '", archiveName_);

  unsigned char headerBytes[kHeaderSize];
  encodeHeader(header, headerBytes);
  writeBytes(headerBytes, sizeof headerBytes);
  copyMembers(members, beforeMember);
  writeRecords(members, layout.offsets);
  writeStaged();
  members.clear();
  commit();
}

void Writer::commit() {
  const std::unique_ptr<platform::PendingFile> output = std::move(output_);
  switch (output->commit()) {
    case platform::CommitStatus::Done:
      return;
    case platform::CommitStatus::WriteFailed:
      failNaming("Error writing archive '", archiveName_);
    case platform::CommitStatus::NotPlaced:
      break;
  }
  failNaming("Can't create archive '", archiveName_);
}

void Writer::writeOut(const void* bytes, std::size_t count) {
  if (!output_->write(bytes, count)) failNaming("Error writing archive '", archiveName_);
}

void Writer::writeStaged() {
  const std::size_t count = staged_;
  staged_ = 0;
  if (count > 0) writeOut(staging_.get(), count);
}

void Writer::failAfterStaged(const char* fixedText, const std::string& subject) {
  writeStaged();
  failNaming(fixedText, subject);
}

void Writer::failChanged(const Member& member) { failAfterStaged("File changed while packing '", member.path); }

// A file that is still there but no longer as found (a pipe put in its place,
// say) changed; one that is gone, or cannot be read, cannot be opened.
void Writer::failUnopened(const Member& member) {
  const platform::FileInfo now = fileSystem_.inspect(member.path);
  if (now.kind != platform::PathKind::Missing && !isAsFound(now, member)) failChanged(member);
  failAfterStaged("Can't open file '", member.path);
}

void Writer::writeBytes(const void* bytes, std::size_t count) {
  if (count > kStagingSize - staged_) writeStaged();
  if (count > kStagingSize) {
    writeOut(bytes, count);
    return;
  }
  std::memcpy(staging_.get() + staged_, bytes, count);
  staged_ += count;
}

void Writer::copyMembers(const std::vector<Member>& members, const BeforeMember& beforeMember) {
  for (std::size_t first = 0; first < members.size();) {
    std::size_t end = first + 1;
    std::uint64_t bytes = members[first].size;
    while (end < members.size() && continues(members[end - 1], members[end])) bytes += members[end++].size;
    if (beforeMember) {
      for (std::size_t i = first; i < end; ++i) {
        writeStaged();
        beforeMember(i, members[i]);
      }
    }
    copyBytes(members[first], bytes);
    first = end;
  }
}

// `count` bytes from where `member`'s bytes begin: a range of the input it is
// carried over from, or the file itself, which must still be as it was found
// when its bytes have been copied. A small file is read whole into the
// staging buffer with one request.
void Writer::copyBytes(const Member& member, std::uint64_t count) {
  if (member.source.open) {
    writeStaged();
    return copyRange(*member.source.open, member.source.offset, count, member.path);
  }
  const std::unique_ptr<platform::InputFile> input = fileSystem_.openForReading(member.path);
  if (!input) failUnopened(member);
  if (input->size() != member.size) failChanged(member);
  if (member.size <= kLargestStagedMember) {
    stageMember(*input, member);
  } else {
    writeStaged();
    copyWhole(*input, member);
  }
  if (!isAsFound(input->inspect(), member)) failChanged(member);
}

void Writer::stageMember(platform::InputFile& input, const Member& member) {
  const auto size = static_cast<std::size_t>(member.size);
  if (size > kStagingSize - staged_) writeStaged();
  switch (input.read(staging_.get() + staged_, size)) {
    case platform::ReadStatus::Complete:
      staged_ += size;
      return;
    case platform::ReadStatus::EndOfFile:
      failChanged(member);
    case platform::ReadStatus::Error:
      break;
  }
  failAfterStaged("Error reading file '", member.path);
}

void Writer::copyWhole(platform::InputFile& input, const Member& member) {
  switch (output_->copyFrom(input, 0, member.size)) {
    case platform::CopyStatus::Complete:
      return;
    case platform::CopyStatus::SourceEnded:
      failChanged(member);
    case platform::CopyStatus::SourceFailed:
      failNaming("Error reading file '", member.path);
    case platform::CopyStatus::WriteFailed:
      break;
  }
  failNaming("Error writing archive '", archiveName_);
}

void Writer::copyRange(platform::InputFile& input, std::uint64_t offset, std::uint64_t count, const std::string& path) {
  switch (output_->copyFrom(input, offset, count)) {
    case platform::CopyStatus::Complete:
      return;
    case platform::CopyStatus::SourceEnded:
      failNaming("Unexpected end of file in '", path);
    case platform::CopyStatus::SourceFailed:
      failNaming("Error reading file '", path);
    case platform::CopyStatus::WriteFailed:
      break;
  }
  failNaming("Error writing archive '", archiveName_);
}

void Writer::writeRecords(const std::vector<Member>& members, const std::vector<std::uint32_t>& offsets) {
  std::vector<unsigned char> block(std::min(members.size(), kRecordsPerBlock) * kEntrySize);
  for (std::size_t first = 0; first < members.size(); first += kRecordsPerBlock) {
    const std::size_t count = std::min(members.size() - first, kRecordsPerBlock);
    for (std::size_t i = 0; i < count; ++i) {
      const Member& member = members[first + i];
      SLFEntry entry{};
      copyText(entry.name, member.storedName);
      entry.offset = static_cast<std::int32_t>(offsets[first + i]);
      entry.length = static_cast<std::int32_t>(member.size);
      setEntryDetails(entry, member.recordTime);
      encodeEntry(entry, block.data() + i * kEntrySize);
    }
    writeBytes(block.data(), count * kEntrySize);
  }
}

}  // namespace slf
