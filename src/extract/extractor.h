// Writing one directory entry of arcdig's archive out as a file, and what
// the run has learnt of its output on the way (extract/known_output.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "extract/known_output.h"
#include "platform/platform.h"
#include "slf/archive.h"

namespace slf {

class Extractor {
 public:
  explicit Extractor(platform::FileSystem& fileSystem) : fileSystem_(fileSystem) {}

  // SLFArchive::extract: reads the archive's flags, output directory,
  // header and input, and nothing else of it.
  bool extract(SLFArchive& archive, const SLFEntry& entry);

 private:
  char* readPiece(platform::InputFile& input, std::uint64_t offset, std::size_t count, std::string_view libraryName);
  void readThrough(platform::InputFile& input, std::uint64_t offset, std::uint64_t count, std::string_view libraryName);
  void copyEntry(platform::InputFile& input, platform::PendingFile& output, std::uint64_t offset, std::uint64_t length,
                 std::string_view libraryName, const std::string& outputPath);

  platform::FileSystem& fileSystem_;
  KnownOutput knownOutput_;
};

}  // namespace slf
