/*
 * Opens an archive by its path and loads it with the format's Reader.
 */
#include "extract/archive_file.h"

namespace slf {

std::unique_ptr<platform::InputFile> openArchive(const std::string& path, platform::FileSystem& fileSystem) {
  std::unique_ptr<platform::InputFile> input = fileSystem.openForReading(path);
  if (!input) failNaming("Can't open file '", path);
  return input;
}

// Members start in declared order: the file, then the byte source over it, then the reader over
// that source.
ArchiveFile::ArchiveFile(const std::string& path, platform::FileSystem& fileSystem)
    : input_(openArchive(path, fileSystem)), source_(*input_), reader_(source_, path) {}

}  // namespace slf
