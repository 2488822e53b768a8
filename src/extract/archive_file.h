// The format's reader over the platform's files: an archive opened by its
// path, read as a byte source, and the name rules of the system the output
// goes to. This is where an archive's path is opened ("Can't open file '");
// the format below reads bytes and knows no path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "slf/bytes.h"
#include "slf/format.h"
#include "slf/reader.h"

namespace slf {

// A byte source over an open file, read at positions. Its size is the
// file's as found when it was opened.
class InputFileSource final : public ByteSource {
 public:
  explicit InputFileSource(platform::InputFile& file) : file_(file), size_(file.size()) {}

  std::uint64_t size() const override { return size_; }
  ReadResult read(std::uint64_t offset, std::size_t length, unsigned char* into) override {
    if (length == 0) return ReadResult::Complete;
    switch (file_.readAt(into, length, offset)) {
      case platform::ReadStatus::Complete:
        return ReadResult::Complete;
      case platform::ReadStatus::EndOfFile:
        return ReadResult::Ended;
      case platform::ReadStatus::Error:
        break;
    }
    return ReadResult::Failed;
  }

 private:
  platform::InputFile& file_;
  std::uint64_t size_;
};

// Opens the archive at `path` for reading, or throws SLFError "Can't open
// file '" with the path as given.
std::unique_ptr<platform::InputFile> openArchive(const std::string& path, platform::FileSystem& fileSystem);

// An archive opened by its path and loaded by the format's Reader, for
// arcpack and arcimg. The open file stays at hand for the copies that go
// straight from it (a member carried over into a new archive, a comparison),
// shared, so that it stays open as long as one of them still needs it.
class ArchiveFile {
 public:
  // Opens and loads the archive, or throws SLFError naming `path`.
  ArchiveFile(const std::string& path, platform::FileSystem& fileSystem);
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  const std::string& path() const { return reader_.archiveName(); }
  const SLFHeader& header() const { return reader_.header(); }
  const std::vector<SLFEntry>& entries() const { return reader_.entries(); }  // stored order
  std::uint64_t fileSize() const { return reader_.archiveSize(); }
  const Reader& reader() const { return reader_; }

  platform::InputFile& input() const { return *input_; }
  const std::shared_ptr<platform::InputFile>& sharedInput() const { return input_; }

 private:
  std::shared_ptr<platform::InputFile> input_;
  InputFileSource source_;
  Reader reader_;
};

// The names the system behind `fileSystem` reserves, as the format's name
// rules take them.
inline NameRules nameRulesOf(const platform::FileSystem& fileSystem) {
  return fileSystem.reservesWindowsNames() ? NameRules::Windows : NameRules::Plain;
}

}  // namespace slf
