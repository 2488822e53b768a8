// Writing one directory entry of arcdig's archive out as a file, and what
// the run has learnt of its output on the way (extract/known_output.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "extract/archive.h"
#include "extract/archive_file.h"
#include "extract/known_output.h"
#include "platform/platform.h"

namespace slf {

class Extractor {
 public:
  explicit Extractor(platform::FileSystem& fileSystem) : fileSystem_(fileSystem), nameRules_(nameRulesOf(fileSystem)) {}

  // SLFArchive::extract: reads the archive's flags, output directory,
  // header and input, and nothing else of it.
  bool extract(SLFArchive& archive, const SLFEntry& entry);

 private:
  const char* readHead(platform::InputFile& input, std::uint64_t offset, std::size_t count,
                       std::string_view libraryName);
  const char* fromWindow(std::uint64_t offset, std::size_t count) const;
  char* readPiece(platform::InputFile& input, std::uint64_t offset, std::size_t count, std::string_view libraryName);
  void readThrough(platform::InputFile& input, std::uint64_t offset, std::uint64_t count, std::string_view libraryName);
  void copyEntry(platform::InputFile& input, platform::PendingFile& output, std::uint64_t offset, std::uint64_t length,
                 std::string_view libraryName, const std::string& outputPath);

  platform::FileSystem& fileSystem_;
  NameRules nameRules_;  // the names the file system reserves
  KnownOutput knownOutput_;
  // Archive bytes read ahead for small members that follow one another, and
  // where the member read last ended.
  std::unique_ptr<char[]> window_;
  std::uint64_t windowOffset_ = 0;
  std::size_t windowSize_ = 0;
  std::uint64_t lastEnd_ = 0;
};

}  // namespace slf
