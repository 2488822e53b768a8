// arcdig's archive, built on the format's reader steps and the extractor.
#include "slf/archive.h"

#include <new>

#include "common/program.h"
#include "extract/extractor.h"
#include "slf/reader.h"

namespace slf {

SLFArchive::SLFArchive(const char* archivePathText, SLFFlags flagsWord, std::string outputDirectory,
                       platform::FileSystem& fileSystem)
    : flags(flagsWord),
      exdir(std::move(outputDirectory)),
      archivePath(archivePathText),
      header(),
      extractor_(std::make_unique<Extractor>(fileSystem)) {
  if (!exdir.empty() && exdir.back() != '\\') exdir += '\\';
  input = openArchive(archivePath, fileSystem);
  header = readHeader(*input, archivePath);
  readRecords(*input, findDirectory(*input, header, archivePath), archivePath, entries);
}

SLFArchive::~SLFArchive() = default;

void SLFArchive::find(const char* pattern, std::list<SLFEntry>& matches) const {
  const std::string_view patternText(pattern);
  try {
    for (const SLFEntry& entry : entries) {
      if (wildcardMatch(patternText, fieldText(entry.name))) matches.push_back(entry);
    }
  } catch (const std::bad_alloc&) {
    throw SLFError{std::string(common::kOutOfMemory)};
  }
}

bool SLFArchive::extract(SLFEntry entry) { return extractor_->extract(*this, entry); }

}  // namespace slf
