// The POSIX implementation's files: the input file, and the output file
// strategies behind PendingFile, one class each (in posix_output_files.cpp):
//   - an unnamed file in the target folder, linked or renamed into place
//     (Linux's O_TMPFILE);
//   - a named temporary ".arcdig-<pid>-<n>.tmp" beside the final path,
//     where the system or file system has no unnamed files;
//   - an in-place rewrite of the old file, where its folder takes no new file
//     (or will not let this user replace it) and the caller allows it.
// Only a complete file gets the final name; the first two leave nothing
// behind when they are dropped or interrupted.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// What the open descriptor `fd` is now.
FileInfo describeDescriptor(int fd);

// Opens files relative to their folder, whose descriptor is kept for as long
// as the files opened one after another lie in the same folder (a folder's
// files are read in a row). One per thread: it is not shared.
class FolderHandleCache {
 public:
  FolderHandleCache() = default;
  ~FolderHandleCache();
  FolderHandleCache(const FolderHandleCache&) = delete;
  FolderHandleCache& operator=(const FolderHandleCache&) = delete;

  // open(path, flags), `path` looked up from its folder's descriptor.
  int open(const std::string& path, int flags);

 private:
  std::string folderPath_;  // empty: none yet
  int folderFd_ = -1;
};

// FileSystem::listDirectory for POSIX.
bool listPosixDirectory(const std::string& path, std::vector<DirectoryEntry>& entries);

// FileSystem::readAhead and listAhead for POSIX: a thread that reads the
// files, or lists the folders; nullptr where no thread can be had.
std::unique_ptr<ReadAhead> startPosixReadAhead(std::vector<FileToRead> files);
std::unique_ptr<ListAhead> startPosixListAhead();

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~PosixInputFile() override;
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  int descriptor() const { return fd_; }
  std::uint64_t size() const override { return size_; }
  FileInfo inspect() const override { return describeDescriptor(fd_); }
  bool seek(std::uint64_t offset) override;
  ReadStatus read(void* buffer, std::size_t count) override;
  // One pread in place of a seek and a read: a system call less per member.
  ReadStatus readAt(void* buffer, std::size_t count, std::uint64_t offset) override;

 private:
  bool waitFromNowOn();

  int fd_;
  std::uint64_t size_;
  bool waits_ = false;  // O_NONBLOCK cleared after a read that would have waited
};

// FileSystem::createOutputFile for POSIX, given the final path with '/' as
// its separator.
std::unique_ptr<PendingFile> createPosixOutputFile(const std::string& nativePath, Placement placement,
                                                   std::uint64_t size, InPlaceRewrite inPlace);

}  // namespace platform
