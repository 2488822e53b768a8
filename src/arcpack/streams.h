// What arcpack gives the format core's writer: member sources over files,
// and the sink over the archive's PendingFile. The file system's policy
// lives here, not in the writer: a file of the folder is opened only when its
// turn comes and must still be as the walk found it once its bytes have been
// copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "slf/bytes.h"

namespace pack {

// A source whose bytes are a file open for reading: the sink over a
// PendingFile copies ranges of it by the system's own means.
class FileSource : public slf::ByteSource {
 public:
  // The file, opened now where it is not open yet.
  virtual platform::InputFile& input() = 0;
  // After `length` bytes from `offset` on were copied out of input().
  virtual void copied(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}
  // After such a copy ended as `status` (the source ended or failed): a
  // source with words of its own for that throws them.
  virtual void copyFailed(platform::CopyStatus /*status*/) {}
};

// An open file read at positions: an archive whose members are carried over.
// Shared by all of them, so that it stays open while one still needs it.
class OpenFileSource final : public FileSource {
 public:
  explicit OpenFileSource(std::shared_ptr<platform::InputFile> input) : input_(std::move(input)) {}
  std::uint64_t size() const override { return input_->size(); }
  slf::ReadResult read(std::uint64_t offset, std::size_t length, unsigned char* into) override;
  platform::InputFile& input() override { return *input_; }

 private:
  std::shared_ptr<platform::InputFile> input_;
};

// What the walk saw of a file of the folder.
struct FoundFile {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // FILETIME units
  platform::FileIdentity identity;
};

// A file of the folder, opened at the first read and closed once its last
// byte has been read, so that thousands of members never hold thousands of
// open files. It must be as it was found, a regular file of that size, time
// and identity, when it is opened and once its bytes have been read: its
// bytes may otherwise be a mix of two versions. Throws PackError "File
// changed while packing '" when it is not, "Can't open file '" when it cannot
// be opened; a failed read is a Failed read.
class MemberFileSource final : public FileSource {
 public:
  MemberFileSource(platform::FileSystem& fileSystem, FoundFile file)
      : fileSystem_(fileSystem), file_(std::move(file)) {}
  std::uint64_t size() const override { return file_.size; }
  slf::ReadResult read(std::uint64_t offset, std::size_t length, unsigned char* into) override;
  platform::InputFile& input() override;
  const std::string& path() const { return file_.path; }
  // The file is being read ahead by `ahead` as its file `index`: a read of
  // the whole file takes those bytes when the file was as found both before
  // and after they were read, and reads the file itself otherwise.
  void readAheadBy(platform::ReadAhead& ahead, std::size_t index) {
    ahead_ = &ahead;
    aheadIndex_ = index;
  }
  void copied(std::uint64_t offset, std::uint64_t length) override;
  void copyFailed(platform::CopyStatus status) override;

 private:
  [[noreturn]] void failChanged() const;
  void finishAt(std::uint64_t end);

  platform::FileSystem& fileSystem_;
  bool takeReadAhead(unsigned char* into);

  FoundFile file_;
  std::unique_ptr<platform::InputFile> input_;
  platform::ReadAhead* ahead_ = nullptr;
  std::size_t aheadIndex_ = 0;
};

// The archive being written, as the writer's sink: ranges of a FileSource are
// handed to PendingFile::copyFrom.
class PendingFileSink final : public slf::ByteSink {
 public:
  explicit PendingFileSink(platform::PendingFile& output) : output_(output) {}
  bool write(const unsigned char* bytes, std::size_t count) override { return output_.write(bytes, count); }
  slf::CopyResult copyFrom(slf::ByteSource& source, std::uint64_t offset, std::uint64_t length) override;

 private:
  platform::PendingFile& output_;
};

}  // namespace pack
