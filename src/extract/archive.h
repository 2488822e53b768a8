// arcdig's opened archive: its header and its directory of entry records,
// kept in memory in stored order, plus the operations that select entries by
// pattern (find) and write one entry out (extract).
//
// The class is a thin adapter over the format's reader (slf/reader.h), which
// loads the directory into its list, and the extractor (extract/extractor.h);
// it opens the archive's file itself, so it lives in the extraction room, and
// only arcdig uses it. Its front end includes it as "slf/archive.h" (see
// extract/include/slf/archive.h). Every other reader of archives uses
// slf::ArchiveFile (extract/archive_file.h) or slf::Reader.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "slf/error.h"
#include "slf/format.h"

namespace slf {

// The flags word read by extract.
using SLFFlags = std::uint32_t;
constexpr SLFFlags JunkPaths = 1;  // keep only the part of a name after its last backslash
constexpr SLFFlags Overwrite = 2;  // replace an existing output file instead of reporting it

class Extractor;

class SLFArchive {
 public:
  // Opens the archive and loads its header and whole directory, or throws
  // SLFError ("Can't open file '", then the reader's failures). `exdir` gains a trailing backslash unless it is empty or
  // already ends in one.
  SLFArchive(const char* archivePath, SLFFlags flags, std::string exdir,
             platform::FileSystem& fileSystem = platform::systemFileSystem());
  SLFArchive(const SLFArchive&) = delete;
  SLFArchive& operator=(const SLFArchive&) = delete;
  ~SLFArchive();

  // Appends a copy of every entry whose stored name matches `pattern`, in
  // stored order; never removes what `matches` already holds.
  void find(const char* pattern, std::list<SLFEntry>& matches) const;

  // Writes one entry to its output file. Returns false, writing nothing, when
  // Overwrite is clear and a regular file is already there; true when the file
  // has been written. Throws SLFError on every failure.
  bool extract(SLFEntry entry);

  SLFFlags flags;
  std::string exdir;
  std::string archivePath;
  std::unique_ptr<platform::InputFile> input;
  SLFHeader header;
  std::list<SLFEntry> entries;

 private:
  // Writes the entries out, and keeps what it has learnt of the output so far.
  std::unique_ptr<Extractor> extractor_;
};

}  // namespace slf
