// In-memory stand-ins for the platform layer. The fake file system records
// every status query, directory creation and output-file step in order, and
// can be told to fail any one of them; the fake console records what was
// written to each stream and answers questions from a list of key codes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace slftest {

class FakeFileSystem final : public platform::FileSystem {
 public:
  struct Node {
    platform::PathKind kind = platform::PathKind::RegularFile;
    std::string contents;
    std::uint64_t modified = 0;  // FILETIME units, as inspect reports it
    std::uint64_t id = 0;        // the identity's file number, fresh for every node added
  };

  // Paths are compared with '/' and '\' alike and without trailing separators.
  void addFile(const std::string& path, std::string contents);
  void addDirectory(const std::string& path);
  void addOther(const std::string& path);  // a device or pipe
  bool exists(const std::string& path) const;
  std::string contents(const std::string& path) const;
  // Every path that exists, as stored (normalised).
  std::vector<std::string> paths() const;
  // A symbolic link: `path` and every path below it lead to `target` (a path
  // as given to the other calls). Followed by every call that takes a path.
  void addLink(const std::string& path, const std::string& target);
  void setModified(const std::string& path, std::uint64_t modified);

  // Faults to inject.
  std::set<std::string> failCreateDirectory;  // paths whose creation fails
  bool failOpenForReading = false;
  bool failRead = false;  // reads of member data or directory fail with an I/O error
  std::uint64_t failReadAt = UINT64_MAX;  // a read that covers this offset fails with an I/O error
  bool failCreateFile = false;
  // Folders take no new file: a replacement is only possible by rewriting
  // the old file in place, where the caller allows it.
  bool folderRefusesNewFiles = false;
  bool failWrite = false;
  bool failClose = false;   // commit finds a deferred write error
  bool failCommit = false;  // commit cannot give the file its name
  std::set<std::string> failList;  // folders (as given) whose listing fails
  bool listInReverse = false;      // listDirectory gives names in descending order
  // Files whose contents change to these when they are opened for reading.
  std::map<std::string, std::string> contentsWhenOpened;
  // Files whose modification time changes to this once they are open: a
  // write while they are being read.
  std::map<std::string, std::uint64_t> modifiedWhenOpened;

  // readerForAnotherThread gives a copy of this fake as it is then (nothing
  // unless this is set), which runs `threadReaderOpens` first in each
  // openForReading: to hold the other thread at a file, say.
  bool offersReaderForAnotherThread = false;
  std::function<void(const std::string& path)> threadReaderOpens;

  // Bytes delivered by every read of every file opened for reading.
  std::uint64_t bytesRead = 0;
  // Files open for reading now, and the most that were open at once.
  std::size_t openInputs = 0;
  std::size_t mostOpenInputs = 0;

  // What happened, one line per call: "status P", "mkdir P", "create P"
  // (a new file), "replace P" (a replacement), "write P N", "copy P N" (bytes
  // copied from the archive), "commit P", "discard P" (dropped uncommitted),
  // "list P" (a folder listed).
  std::vector<std::string> log;
  // Only the "status"/"mkdir" lines, for asserting the directory walk.
  std::vector<std::string> walkLog() const;

  std::unique_ptr<platform::InputFile> openForReading(const std::string& path) override;
  platform::PathKind status(const std::string& path) override;
  bool createDirectory(const std::string& path) override;
  std::unique_ptr<platform::PendingFile> createOutputFile(const std::string& finalPath, platform::Placement placement,
                                                          std::uint64_t size, platform::InPlaceRewrite inPlace) override;
  // The node key behind a path that runs through a link; the path as given otherwise.
  std::string resolveLinks(const std::string& path) override;
  bool reservesWindowsNames() const override { return windowsNames; }
  platform::FileInfo inspect(const std::string& path) override;
  bool listDirectory(const std::string& path, std::vector<platform::DirectoryEntry>& entries) override;
  std::optional<std::string> absolutePath(const std::string& path) override;
  // A lock that holds nothing, with lock path "PATH.lock"; for a path (as
  // given) in `lockedByOthers`, the outcome given there (another run holds
  // it, say).
  platform::LockResult lockFile(const std::string& path) override;
  std::unique_ptr<platform::FileSystem> readerForAnotherThread() override;
  std::map<std::string, platform::LockOutcome> lockedByOthers;

  // What absolutePath answers, by the path as given; nothing for the rest.
  std::map<std::string, std::string> absolutePaths;

  // The fake reserves the names Windows reserves, as the Windows build's
  // file system does.
  bool windowsNames = false;

  static std::string normalise(const std::string& path);

 private:
  friend class FakePendingFile;
  // The node key a path leads to once every link on it is followed; empty
  // when the links run in a circle.
  std::string resolve(const std::string& path) const;
  void store(const std::string& path, Node node);

  std::function<void(const std::string& path)> whenOpened_;  // a thread reader's threadReaderOpens
  std::map<std::string, Node> nodes_;
  std::map<std::string, std::string> links_;  // normalised path -> target as given
  std::uint64_t nextId_ = 1;
};

class FakeConsole final : public platform::Console {
 public:
  std::string out;       // everything written to standard output
  std::string err;       // everything written to standard error
  std::string combined;  // both, in the order written
  std::size_t flushedOut = 0;       // bytes of `out` flushed so far
  std::vector<std::size_t> visibleAtKeyRead;  // flushedOut when each key was read
  std::deque<int> keys;  // answers for readKey; -1 once they run out
  platform::TextDisplay display = platform::TextDisplay::Verbatim;  // of both streams
  bool outFails = false;  // every write to standard output is lost
  bool lostOut = false;   // a write to standard output was lost
  bool ownWindow = false;  // the console window is the program's own (a double-click)

  void writeOut(std::string_view text) override;
  void flushOut() override;
  bool outputLost() override;
  void writeErr(std::string_view text) override;
  platform::TextDisplay outDisplay() const override { return display; }
  platform::TextDisplay errDisplay() const override { return display; }
  int readKey() override;
  bool ownsWindow() const override { return ownWindow; }
};

}  // namespace slftest
