#include "arcpack/streams.h"

#include <optional>

#include "arcpack/error.h"

namespace pack {
namespace {

slf::ReadResult resultOf(platform::ReadStatus status) {
  switch (status) {
    case platform::ReadStatus::Complete:
      return slf::ReadResult::Complete;
    case platform::ReadStatus::EndOfFile:
      return slf::ReadResult::Ended;
    case platform::ReadStatus::Error:
      break;
  }
  return slf::ReadResult::Failed;
}

// A file whose size, time or identity differ from what was seen before was
// written to while it was copied, or replaced: its bytes may be a mix.
bool isAsFound(const platform::FileInfo& now, const FoundFile& file) {
  return now.kind == platform::PathKind::RegularFile && now.size == file.size && now.modified == file.modified &&
         now.identity == file.identity;
}

}  // namespace

slf::ReadResult OpenFileSource::read(std::uint64_t offset, std::size_t length, unsigned char* into) {
  return resultOf(input_->readAt(into, length, offset));
}

// A file that is still there but no longer as found (a pipe put in its place,
// say) changed; one that is gone, or cannot be read, cannot be opened.
platform::InputFile& MemberFileSource::input() {
  if (input_) return *input_;
  input_ = fileSystem_.openForReading(file_.path);
  if (!input_) {
    const platform::FileInfo now = fileSystem_.inspect(file_.path);
    if (now.kind != platform::PathKind::Missing && !isAsFound(now, file_)) failChanged();
    failNaming("Can't open file '", file_.path);
  }
  if (input_->size() != file_.size) failChanged();
  return *input_;
}

slf::ReadResult MemberFileSource::read(std::uint64_t offset, std::size_t length, unsigned char* into) {
  if (ahead_ != nullptr && offset == 0 && length == file_.size && !input_ && takeReadAhead(into)) {
    return slf::ReadResult::Complete;
  }
  const slf::ReadResult result = resultOf(input().readAt(into, length, offset));
  if (result == slf::ReadResult::Ended) failChanged();
  if (result == slf::ReadResult::Complete) finishAt(offset + length);
  return result;
}

// The same checks as a file opened here meets: of the size found, and as
// found once read.
bool MemberFileSource::takeReadAhead(unsigned char* into) {
  const std::optional<platform::FileInfo> read = ahead_->take(aheadIndex_, into);
  ahead_ = nullptr;
  return read && isAsFound(*read, file_);
}

void MemberFileSource::copied(std::uint64_t offset, std::uint64_t length) { finishAt(offset + length); }

void MemberFileSource::copyFailed(platform::CopyStatus status) {
  if (status == platform::CopyStatus::SourceEnded) failChanged();
}

void MemberFileSource::failChanged() const { failNaming("File changed while packing '", file_.path); }

// Once the last byte has been read the file is checked and closed.
void MemberFileSource::finishAt(std::uint64_t end) {
  if (end != file_.size) return;
  if (!isAsFound(input_->inspect(), file_)) failChanged();
  input_.reset();
}

slf::CopyResult PendingFileSink::copyFrom(slf::ByteSource& source, std::uint64_t offset, std::uint64_t length) {
  auto* const file = dynamic_cast<FileSource*>(&source);
  if (file == nullptr) return slf::CopyResult::NotCopied;
  const platform::CopyStatus status = output_.copyFrom(file->input(), offset, length);
  switch (status) {
    case platform::CopyStatus::Complete:
      file->copied(offset, length);
      return slf::CopyResult::Copied;
    case platform::CopyStatus::SourceEnded:
      file->copyFailed(status);
      return slf::CopyResult::SourceEnded;
    case platform::CopyStatus::SourceFailed:
      file->copyFailed(status);
      return slf::CopyResult::SourceFailed;
    case platform::CopyStatus::WriteFailed:
      break;
  }
  return slf::CopyResult::WriteFailed;
}

}  // namespace pack
