/*
 * Writes arcimg's output files through platform pending files. placementFor decides between a new
 * file, a replacement or keeping what is there. write runs open, append and finish for a whole
 * file, or callers can call them in turn for pieces. Folders on a path are made first and
 * remembered in known_, which also records each committed file. Every failure throws an Error
 * naming the path.
 */
#include "img/output.h"

#include <memory>

#include "extract/folders.h"

namespace img {

std::optional<platform::Placement> OutputFiles::placementFor(const std::string& path) {
  switch (run_.fileSystem.status(path)) {
    case platform::PathKind::Missing:
      return platform::Placement::NewFile;
    case platform::PathKind::RegularFile:
      // Without -f an existing regular file is kept, and nullopt tells the caller so.
      if (!force_) return std::nullopt;
      return platform::Placement::Replacement;
    case platform::PathKind::Directory:
    case platform::PathKind::Other:
      break;
  }
  // Folders, devices and pipes end up here and are never replaced.
  failNaming("Can't open file '", path);
}

void OutputFiles::write(const std::string& path, platform::Placement placement, std::string_view bytes) {
  const std::unique_ptr<platform::PendingFile> output = open(path, placement, bytes.size());
  append(*output, path, bytes);
  finish(*output, path);
}

std::unique_ptr<platform::PendingFile> OutputFiles::open(const std::string& path, platform::Placement placement,
                                                         std::uint64_t size) {
  slf::createDirectories(path, run_.fileSystem, known_);
  // Never rewritten in place: every output is complete or absent.
  std::unique_ptr<platform::PendingFile> output =
      run_.fileSystem.createOutputFile(path, placement, size, platform::InPlaceRewrite::Never);
  if (!output) failNaming("Can't open file '", path);
  return output;
}

void OutputFiles::append(platform::PendingFile& file, const std::string& path, std::string_view bytes) {
  // An empty piece makes no write call at all.
  if (!bytes.empty() && !file.write(bytes.data(), bytes.size())) failNaming("Error writing file '", path);
}

void OutputFiles::finish(platform::PendingFile& file, const std::string& path) {
  // Only Done records the file and names it under -v. WriteFailed throws as a write error,
  // NotPlaced as a file that could not be opened.
  switch (file.commit()) {
    case platform::CommitStatus::Done:
      known_.addWritten(path);
      if (verbose_) run_.say(path);
      return;
    case platform::CommitStatus::WriteFailed:
      failNaming("Error writing file '", path);
    case platform::CommitStatus::NotPlaced:
      break;
  }
  failNaming("Can't open file '", path);
}

Error keptFileError(const std::string& path) {
  return Error{"File already exists '" + path + "'", "Use -f to replace it."};
}

}  // namespace img
