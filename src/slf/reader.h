// Reading an SLF archive: the header and the whole directory are decoded and
// checked once, when the archive is opened, and kept read-only in stored
// order; a member's bytes are then streamed in bounded memory. The file's
// layout is described in slf/format.h.
//
// Every failure is thrown as SLFError naming the archive as the user typed
// it: "Can't open file '", "Unexpected end of file in '", "Error reading
// file '", or "Out of memory" when the directory does not fit in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "slf/error.h"
#include "slf/format.h"

namespace slf {

class Reader {
 public:
  // Opens the archive at `path` and loads its header and directory.
  Reader(const std::string& path, platform::FileSystem& fileSystem);

  const std::string& path() const { return path_; }
  const SLFHeader& header() const { return header_; }
  const std::vector<SLFEntry>& entries() const { return entries_; }  // stored order
  std::uint64_t fileSize() const { return input_->size(); }

  // The open archive, for a writer that copies members over; shared, so that
  // it stays open as long as one of them still needs it.
  platform::InputFile& input() { return *input_; }
  const std::shared_ptr<platform::InputFile>& sharedInput() const { return input_; }

  // Hands the member's bytes to `sink` in order, in pieces of at most
  // platform::kCopyPieceSize bytes, so that memory does not grow with the
  // member. A member whose data does not lie inside the archive, or that
  // ends early, fails with "Unexpected end of file in '"; a failed read
  // with "Error reading file '".
  void readMember(const SLFEntry& entry, const std::function<void(const unsigned char*, std::size_t)>& sink);

 private:
  std::string path_;
  std::shared_ptr<platform::InputFile> input_;
  SLFHeader header_{};
  std::vector<SLFEntry> entries_;
};

// The steps of opening an archive, in order, for a reader that keeps the
// records in a container of its own (arcdig's archive keeps a list).
std::unique_ptr<platform::InputFile> openArchive(const std::string& path, platform::FileSystem& fileSystem);
SLFHeader readHeader(platform::InputFile& input, const std::string& path);
// The number of records, once their bytes are known to fit in the file; the
// input is then positioned at the first. Zero for a count of zero or less.
std::uint64_t findDirectory(platform::InputFile& input, const SLFHeader& header, const std::string& path);
// Appends `count` records read from the input's position, in blocks of
// kRecordsPerBlock. Defined for std::vector and std::list of SLFEntry.
template <class Records>
void readRecords(platform::InputFile& input, std::uint64_t count, const std::string& path, Records& records);

}  // namespace slf
