// Writing one directory entry out as a file.
//
// The output path is the output directory (or, when none was given, the
// base path stored in the header) followed by the stored name. Paths are
// built with backslashes; the platform layer maps them to the file system.
// Names come from the archive and are refused when they could place a file
// outside the base. The member is streamed from the archive into an output
// file that the platform layer lets appear under its name only when complete.
//
// The member is read before the output path is looked at, so that a read
// error is reported where it belongs, also when an existing file is then
// kept: its first piece (all of it, for most members) is read ahead, and when
// the existing file is kept, the rest is read through before the call ends.
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "extract/extractor.h"

#include "extract/archive_file.h"
#include "extract/folders.h"
#include "platform/buffered_copy.h"
#include "slf/reader.h"

namespace slf {
namespace {

std::size_t findSeparator(std::string_view path, std::size_t from) {
  for (std::size_t i = from; i < path.size(); ++i) {
    if (isPathSeparator(path[i])) return i;
  }
  return std::string_view::npos;
}

std::string_view namePartOf(std::string_view storedName, SLFFlags flags) {
  if ((flags & JunkPaths) == 0) return storedName;
  const std::size_t lastBackslash = storedName.rfind('\\');
  return lastBackslash == std::string_view::npos ? storedName : storedName.substr(lastBackslash + 1);
}

// The folder part of an output path: all before its last separator.
std::string_view folderOf(std::string_view outputPath) {
  std::size_t end = outputPath.size();
  while (end > 0 && !isPathSeparator(outputPath[end - 1])) --end;
  return outputPath.substr(0, end == 0 ? 0 : end - 1);
}

// Makes sure a folder is at `path`; true when this run made it. Where the
// run knows nothing can be there yet, it makes the folder without asking
// first, and asks only when that fails (a name some system takes for another).
bool findOrMakeFolder(const std::string& path, platform::FileSystem& fileSystem, KnownOutput& known) {
  if (known.isSurelyMissing(path) && fileSystem.createDirectory(path)) return true;
  if (fileSystem.status(path) == platform::PathKind::Directory) return false;
  if (!fileSystem.createDirectory(path)) failNaming("Can't create directory '", path);
  return true;
}

// Members up to this size are served from the read-ahead window, which is
// read in pieces of kWindowSize bytes, small enough to stay in the
// processor's cache until its members are written out: with a window of a
// megabyte, the first members had left the cache by then, and extracting
// small files measured slower than with 128 KiB (and than reading each
// member alone), although it made the fewest system calls.
constexpr std::size_t kWindowedMember = 64 * 1024;
constexpr std::size_t kWindowSize = 128 * 1024;

}  // namespace

void createDirectories(const std::string& outputPath, platform::FileSystem& fileSystem, KnownOutput& known) {
  const std::string_view folder = folderOf(outputPath);
  if (!folder.empty() && known.isFolder(folder)) return;
  std::string prefix;
  std::size_t walkStart = 0;
  const std::size_t colon = outputPath.find(':');
  if (colon != std::string::npos && colon + 1 < outputPath.size() && isPathSeparator(outputPath[colon + 1])) {
    prefix.assign(outputPath, 0, colon + 1);
    prefix += '\\';
    walkStart = colon + 2;
  }
  std::size_t separator = findSeparator(outputPath, walkStart + 1);
  while (separator != std::string::npos) {
    prefix.append(outputPath, walkStart, separator - walkStart);
    if (!known.isFolder(prefix)) known.addFolder(prefix, findOrMakeFolder(prefix, fileSystem, known));
    prefix += '\\';
    walkStart = separator + 1;
    separator = findSeparator(outputPath, walkStart);
  }
}

bool Extractor::extract(SLFArchive& archive, const SLFEntry& entry) {
  platform::InputFile& input = *archive.input;
  const std::string_view libraryName = fieldText(archive.header.libraryName);
  const std::string_view namePart = namePartOf(fieldText(entry.name), archive.flags);
  const bool baseFromHeader = archive.exdir.empty();
  const std::string_view base = baseFromHeader ? fieldText(archive.header.basePath) : std::string_view(archive.exdir);

  std::string outputPath;
  outputPath.reserve(base.size() + namePart.size());
  outputPath.append(base).append(namePart);

  // The user's own output directory is trusted; the archive's names are not.
  // A stored base path runs straight into the name, so it is the joined path
  // that must stay inside: base "." and name ".\x" make "..\x".
  if (!staysInside(namePart, nameRules_) || (baseFromHeader && !staysInside(outputPath, nameRules_))) {
    failNaming("Unsafe path '", outputPath);
  }

  createDirectories(outputPath, fileSystem_, knownOutput_);

  if (entry.length < 0) failOutOfMemory();
  // An entry that cannot lie inside the archive fails before anything at the
  // output path is looked at.
  const std::optional<ByteRange> range = memberRange(entry, input.size());
  if (!range) failNaming("Unexpected end of file in '", libraryName);
  const std::uint64_t length = range->length;
  const std::uint64_t offset = range->offset;

  const auto head = static_cast<std::size_t>(std::min<std::uint64_t>(length, platform::kCopyPieceSize));
  const char* const headBytes = head > 0 ? readHead(input, offset, head, libraryName) : nullptr;
  const std::uint64_t restOffset = offset + head;
  const std::uint64_t rest = length - head;

  // In a folder this run made, a name it has not written is missing: no
  // need to ask.
  const bool surelyMissing = knownOutput_.isSurelyMissing(outputPath);
  platform::Placement placement = platform::Placement::NewFile;
  switch (surelyMissing ? platform::PathKind::Missing : fileSystem_.status(outputPath)) {
    case platform::PathKind::Missing:
      break;
    case platform::PathKind::RegularFile:
      if ((archive.flags & Overwrite) == 0) {
        readThrough(input, restOffset, rest, libraryName);
        return false;
      }
      placement = platform::Placement::Replacement;
      break;
    case platform::PathKind::Directory:
    case platform::PathKind::Other:
      // Never replace a directory, device or pipe with a file.
      failNaming("Can't open file '", outputPath);
  }

  // The file appears under its name only once it is complete; every failure
  // below discards it, so nothing partial is left and a replaced file stays.
  const std::unique_ptr<platform::PendingFile> output =
      fileSystem_.createOutputFile(outputPath, placement, length, platform::InPlaceRewrite::Allowed);
  if (!output) failNaming("Can't open file '", outputPath);
  if (head > 0 && !output->write(headBytes, head)) failNaming("Error writing file '", outputPath);
  if (rest > 0) copyEntry(input, *output, restOffset, rest, libraryName, outputPath);
  switch (output->commit()) {
    case platform::CommitStatus::Done:
      knownOutput_.addWritten(outputPath);
      return true;
    case platform::CommitStatus::WriteFailed:
      failNaming("Error writing file '", outputPath);
    case platform::CommitStatus::NotPlaced:
      // Something is there after all (put there by another program, or a
      // name equal to one written before on a case-insensitive file
      // system): from now on the file system is asked, as for any name.
      if (surelyMissing) {
        knownOutput_.addWritten(outputPath);
        return extract(archive, entry);
      }
      break;
  }
  failNaming("Can't open file '", outputPath);
}

// A small member that starts where the one before it ended is served from a
// window read ahead of it: members that lie one after another, as archives
// store them, cost one read between them instead of one each. Any other
// member, and one whose window cannot be read (the failure may lie in the
// members after it), is read alone, as the reports of read failures need.
const char* Extractor::readHead(platform::InputFile& input, std::uint64_t offset, std::size_t count,
                                std::string_view libraryName) {
  const bool follows = offset == lastEnd_;
  lastEnd_ = offset + count;
  if (count > kWindowedMember) return readPiece(input, offset, count, libraryName);
  if (const char* bytes = fromWindow(offset, count)) return bytes;
  if (follows) {
    if (!window_) window_.reset(new (std::nothrow) char[kWindowSize]);
    windowSize_ = 0;
    const auto span = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, input.size() - offset));
    if (window_ && input.readAt(window_.get(), span, offset) == platform::ReadStatus::Complete) {
      windowOffset_ = offset;
      windowSize_ = span;
      return window_.get();
    }
  }
  return readPiece(input, offset, count, libraryName);
}

const char* Extractor::fromWindow(std::uint64_t offset, std::size_t count) const {
  if (offset < windowOffset_ || offset - windowOffset_ > windowSize_) return nullptr;
  const auto start = static_cast<std::size_t>(offset - windowOffset_);
  return count <= windowSize_ - start ? window_.get() + start : nullptr;
}

// Reads `count` bytes of the archive at `offset` into the run's copy buffer,
// which holds them until the next copy.
char* Extractor::readPiece(platform::InputFile& input, std::uint64_t offset, std::size_t count,
                           std::string_view libraryName) {
  char* buffer = nullptr;
  try {
    buffer = platform::copyBuffer();
  } catch (const std::bad_alloc&) {
    failOutOfMemory();
  }
  switch (input.readAt(buffer, count, offset)) {
    case platform::ReadStatus::Complete:
      return buffer;
    case platform::ReadStatus::EndOfFile:
      failNaming("Unexpected end of file in '", libraryName);
    case platform::ReadStatus::Error:
      break;
  }
  failNaming("Error reading file '", libraryName);
}

// Reads `count` bytes at `offset` piece by piece and drops them: a member
// whose file is kept still reports a read error.
void Extractor::readThrough(platform::InputFile& input, std::uint64_t offset, std::uint64_t count,
                            std::string_view libraryName) {
  while (count > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, platform::kCopyPieceSize));
    readPiece(input, offset, piece, libraryName);
    offset += piece;
    count -= piece;
  }
}

void Extractor::copyEntry(platform::InputFile& input, platform::PendingFile& output, std::uint64_t offset,
                          std::uint64_t length, std::string_view libraryName, const std::string& outputPath) {
  platform::CopyStatus status = platform::CopyStatus::Complete;
  try {
    status = output.copyFrom(input, offset, length);
  } catch (const std::bad_alloc&) {
    failOutOfMemory();
  }
  switch (status) {
    case platform::CopyStatus::Complete:
      return;
    case platform::CopyStatus::SourceEnded:
      failNaming("Unexpected end of file in '", libraryName);
    case platform::CopyStatus::SourceFailed:
      failNaming("Error reading file '", libraryName);
    case platform::CopyStatus::WriteFailed:
      break;
  }
  failNaming("Error writing file '", outputPath);
}

}  // namespace slf
