// arcdig's archive: the file opened here, its directory loaded into the list
// by the format's reader, its entries written out by the extractor.
#include "extract/archive.h"

#include <new>

#include "extract/archive_file.h"
#include "extract/extractor.h"
#include "slf/reader.h"

namespace slf {
namespace {

// The records go into the archive's list. A list takes its nodes one by one;
// the heap is told how much is coming (the list and one full list of
// matches).
class ListRecords final : public RecordSink {
 public:
  explicit ListRecords(std::list<SLFEntry>& records) : records_(records) {}
  void expect(std::uint64_t count) override {
    platform::reserveHeap(static_cast<std::size_t>(count) * 2 * (sizeof(SLFEntry) + 32));
  }
  void add(const SLFEntry& record) override { records_.push_back(record); }

 private:
  std::list<SLFEntry>& records_;
};

}  // namespace

SLFArchive::SLFArchive(const char* archivePathText, SLFFlags flagsWord, std::string outputDirectory,
                       platform::FileSystem& fileSystem)
    : flags(flagsWord),
      exdir(std::move(outputDirectory)),
      archivePath(archivePathText),
      header(),
      extractor_(std::make_unique<Extractor>(fileSystem)) {
  if (!exdir.empty() && exdir.back() != '\\') exdir += '\\';
  input = openArchive(archivePath, fileSystem);
  InputFileSource source(*input);
  ListRecords records(entries);
  header = readDirectory(source, archivePath, records);
}

SLFArchive::~SLFArchive() = default;

void SLFArchive::find(const char* pattern, std::list<SLFEntry>& matches) const {
  const std::string_view patternText(pattern);
  try {
    for (const SLFEntry& entry : entries) {
      if (wildcardMatch(patternText, fieldText(entry.name))) matches.push_back(entry);
    }
  } catch (const std::bad_alloc&) {
    failOutOfMemory();
  }
}

bool SLFArchive::extract(SLFEntry entry) { return extractor_->extract(*this, entry); }

}  // namespace slf
