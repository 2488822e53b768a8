// The operating system as the three programs see it: one small interface
// for the console and for the file operations they need (reading archives
// and files, walking folders, output files that appear only when complete,
// locks). A POSIX and a Windows implementation are chosen by the build; tests
// substitute fakes. PNG coding has an interface of its own (platform/png.h).
//
// Paths handed to the output operations (status, createDirectory,
// createOutputFile) may be built with backslashes as separators, as the
// extractor builds them, and may carry a drive prefix; each implementation
// maps them to its own file system. A path given to openForReading, and the
// paths of the folder walk, are taken as the user typed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

enum class PathKind { Missing, Directory, RegularFile, Other };

enum class ReadStatus {
  Complete,   // all requested bytes were delivered
  EndOfFile,  // fewer bytes than requested: the file ended (or the device gave up)
  Error,      // the read failed without delivering a short count
};

struct FileInfo;

// An archive file opened for binary reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Size of the file in bytes, as found when it was opened.
  virtual std::uint64_t size() const = 0;
  // What the open file is now, as FileSystem::inspect describes a path; for
  // telling whether it changed since it was looked at.
  virtual FileInfo inspect() const = 0;
  // Sets the position to `offset` bytes from the start; false if that fails.
  virtual bool seek(std::uint64_t offset) = 0;
  // Reads exactly `count` bytes into `buffer`, in as few requests as the
  // system allows.
  virtual ReadStatus read(void* buffer, std::size_t count) = 0;
  // Reads exactly `count` bytes from `offset` on into `buffer`. Where the
  // system reads at a position in one request, the position used by read
  // is left alone; elsewhere this is seek and read. An offset that cannot
  // be reached reads as the end of the file.
  virtual ReadStatus readAt(void* buffer, std::size_t count, std::uint64_t offset) {
    return seek(offset) ? read(buffer, count) : ReadStatus::EndOfFile;
  }
};

// How a copy into an output file ended.
enum class CopyStatus {
  Complete,      // every byte was copied
  SourceEnded,   // the source holds fewer bytes than asked for (or cannot be positioned there)
  SourceFailed,  // reading the source failed
  WriteFailed,   // writing the output failed: a full disk, a file-size limit, an I/O error
};

// How making an output file final ended.
enum class CommitStatus {
  Done,         // the complete file is now under its final name
  WriteFailed,  // a write error showed only when the file was flushed or closed
  NotPlaced,    // the file could not be given its final name (for a new file: a
                // file of that name appeared in the meantime)
};

// An output file being written. It appears under its final name only when
// it is complete and committed; destroying an uncommitted PendingFile leaves
// nothing of it behind: no partial file under the final name and no
// temporary beside it. (The one exception is the in-place fallback of
// FileSystem::createOutputFile: its commit rewrites the old file itself, and
// an interruption in the middle of that leaves the old file partly
// rewritten.)
class PendingFile {
 public:
  virtual ~PendingFile() = default;
  // Appends all `count` bytes; false on a failed or short write.
  virtual bool write(const void* data, std::size_t count) = 0;
  // Appends `count` bytes of `source`, starting `offset` bytes from its start,
  // in pieces of bounded size, so that memory does not grow with `count`.
  virtual CopyStatus copyFrom(InputFile& source, std::uint64_t offset, std::uint64_t count) = 0;
  // Flushes and closes the file and gives it its final name. Whatever the
  // outcome, the object is finished afterwards; on failure nothing of the
  // file remains.
  virtual CommitStatus commit() = 0;
};

// What an output file is meant to do at its final path.
enum class Placement {
  NewFile,      // nothing is there: the file is created, and never replaces anything
  Replacement,  // a regular file is there and is replaced
};

// Whether a Replacement may rewrite the old file itself when its folder
// takes no new file.
enum class InPlaceRewrite {
  Allowed,  // as any program could: an extracted file
  Never,    // the old file must survive every failure: an archive being replaced
};

// --- Walking a folder (arcpack) ----------------------------------------------

// Which file a name leads to, the same for every name and link that leads
// there: device and inode number on POSIX, volume serial number and file
// index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity& other) const { return volume == other.volume && file == other.file; }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// A lock taken with FileSystem::lockFile; released when destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
  // The lock file's identity where it lies beside the locked file (a walk
  // of that folder leaves it out); nothing where there is none.
  virtual std::optional<FileIdentity> identity() const { return std::nullopt; }
};

// What came of FileSystem::lockFile.
enum class LockOutcome {
  Locked,        // `lock` holds it
  Held,          // another run holds it
  FolderRefuses, // no lock file can be created in the file's folder, so no file can replace it there
  Failed,        // what is at `lockPath` cannot be used as the lock (another user's, not a
                 // regular file, or a file system without locks where a lock file is there already)
};
struct LockResult {
  LockOutcome outcome = LockOutcome::Failed;
  std::unique_ptr<FileLock> lock;
  std::string lockPath;  // the lock file, for messages
};

// What a name leads to, symbolic links followed. Kind Missing when nothing
// can be found there (also behind a dangling link); then nothing else is set.
struct FileInfo {
  PathKind kind = PathKind::Missing;
  std::uint64_t size = 0;      // bytes, for a regular file
  std::uint64_t modified = 0;  // last modification: 100 ns intervals since 1601-01-01 UTC
  FileIdentity identity;
};

// One name inside a folder.
struct DirectoryEntry {
  std::string name;  // one component, bytes as the file system gives them
  FileInfo info;
};

// A time in seconds and nanoseconds since 1970-01-01 UTC in the units of
// FileInfo::modified; times before 1601 become 0.
constexpr std::int64_t kUnixEpochInFileTimeSeconds = 11644473600;
constexpr std::uint64_t fileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds) {
  return seconds < -kUnixEpochInFileTimeSeconds
             ? 0
             : static_cast<std::uint64_t>(seconds + kUnixEpochInFileTimeSeconds) * 10000000u + nanoseconds / 100u;
}

// A file to read ahead: where it is and how many bytes it should hold.
struct FileToRead {
  std::string path;
  std::uint64_t size = 0;
};

// Files being read whole, in the order they were given, on a thread of
// their own, at most a few MiB ahead of the caller, who takes them in the
// same order. Letting go of it stops the reading.
class ReadAhead {
 public:
  virtual ~ReadAhead() = default;
  // Copies the bytes of the file given at `index` (the size it was given
  // with) into `into`, waiting for it where it is still being read, and
  // says what the open file was once they had been read; files before it
  // that were not taken are dropped, and each file can be taken once.
  // Nothing when it could not be read whole, or did not hold the bytes
  // expected (not a regular file, cannot be opened, a read failed, longer or
  // shorter): the caller then reads it itself, and meets whatever stopped
  // the reading.
  virtual std::optional<FileInfo> take(std::size_t index, unsigned char* into) = 0;
};

// Folders being listed, as FileSystem::listDirectory lists them, in the
// order they are added, on a thread of its own a little ahead of the caller,
// who takes the listings in the same order. Letting go of it stops the
// listing.
class ListAhead {
 public:
  virtual ~ListAhead() = default;
  // Adds the folder at `path` to the end of the list.
  virtual void add(std::string path) = 0;
  // The listing of the folder added as the `index`th (counting from 0) into
  // `entries`, waiting for it where it is being listed; listings before it
  // that were not taken are dropped. False when it was not listed ahead, or
  // could not be listed: the caller then lists it itself.
  virtual bool take(std::size_t index, std::vector<DirectoryEntry>& entries) = 0;
};

// -----------------------------------------------------------------------------

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing regular file for binary reading; nullptr when it
  // cannot be opened or is something else (a directory, a pipe, a device).
  // Never waits: a pipe put at the path is refused at once.
  virtual std::unique_ptr<InputFile> openForReading(const std::string& path) = 0;

  // Starts reading `files` whole, in that order, while the
  // caller goes on (small files, each opened as openForReading opens it,
  // that a caller is about to read one after another: the other processor
  // opens and reads the next ones). Reading ahead changes nothing the caller
  // must not see: each file is still judged by what the caller takes.
  // nullptr where the system reads nothing ahead.
  virtual std::unique_ptr<ReadAhead> readAhead(std::vector<FileToRead> /*files*/) { return nullptr; }

  // What is at `path` (following links); a link that leads nowhere is Other,
  // since nothing can be made at its path.
  virtual PathKind status(const std::string& path) = 0;

  // Creates the last component of `path`; its parent must exist. False when
  // it cannot be created, also when anything already exists there.
  virtual bool createDirectory(const std::string& path) = 0;

  // Starts an output file that will appear at `finalPath` when committed,
  // holding `size` bytes (a hint: space may be reserved for them). A
  // Replacement keeps the permission bits (0777) of the file it replaces,
  // never its set-user-ID, set-group-ID or sticky bits; the new file belongs
  // to whoever runs the program. A Replacement goes ahead only where the
  // old file could be opened for writing (a read-only file is kept). nullptr
  // when it cannot be created, also when the folder refuses a new file and
  // `inPlace` is Never.
  virtual std::unique_ptr<PendingFile> createOutputFile(const std::string& finalPath, Placement placement,
                                                        std::uint64_t size, InPlaceRewrite inPlace) = 0;

  // Takes a lock for replacing the file at `path` (links followed), held
  // until the returned lock goes away, so that two runs that would replace
  // the same file take turns instead of one losing the other's work. Never
  // waits: another run's lock is met at once (LockOutcome::Held). Only a
  // user who may replace the file can take the lock: on POSIX it is a lock
  // file beside it, ".NAME.arcpack-lock", which takes the right to create
  // files in that folder (the right to replace the file), made readable to
  // its owner only; flock() on it marks it held, so one left behind by a
  // killed run does not block, and a run removes it when it lets go. Where
  // the file system has no flock(), a lock file this run created itself
  // (O_EXCL) is the lock, and one found there fails the lock. On Windows it
  // is a lock file in the temporary folder (see platform_windows.cpp).
  virtual LockResult lockFile(const std::string& path) = 0;

  // A path to the file that `path` leads to with no symbolic link on it
  // (it may come back absolute), so that the file a link leads to can be
  // replaced rather than the link; `path` as given when it cannot be
  // resolved.
  virtual std::string resolveLinks(const std::string& path) = 0;

  // True where the system reserves the names Windows reserves (device names
  // such as CON, names that it reduces to ".."), which must never be asked
  // to be created or written: the front ends then have the format's name
  // rules refuse them (slf::NameRules::Windows).
  virtual bool reservesWindowsNames() const = 0;

  // Walking a folder. Paths are taken as given, like openForReading's (a
  // program joins names to them with '/', which every system accepts).
  // What is at `path`, links followed.
  virtual FileInfo inspect(const std::string& path) = 0;
  // Replaces `entries` with the names in the folder at `path`, without "."
  // and "..", in the order the system lists them, each described as inspect
  // describes it. False when the folder cannot be opened or read.
  virtual bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) = 0;
  // Starts listing folders ahead of a caller that walks a tree folder by
  // folder (see ListAhead); nullptr where the system lists nothing ahead.
  virtual std::unique_ptr<ListAhead> listAhead() { return nullptr; }
  // The absolute path of the folder at `path`, free of "." and ".."
  // components; nothing when the system cannot tell it.
  virtual std::optional<std::string> absolutePath(const std::string& path) = 0;

  // Another reader of the same files, for another thread to use while this
  // one goes on (its openForReading and inspect, which keep state of their
  // own); nullptr where there is none, and everything is read on the
  // caller's thread.
  virtual std::unique_ptr<FileSystem> readerForAnotherThread() { return nullptr; }
};

// How text from an archive must be shown on an output stream so that it
// cannot drive a terminal: a hostile stored name must not act as a control
// sequence.
enum class TextDisplay {
  Verbatim,           // a file or pipe: every byte as it is
  HideAsciiControls,  // a console that acts on C0 controls and DEL only: those become '?'
  HideAllControls,    // a terminal that may act on C1 controls too: C0, DEL and C1
                      // (U+0080..U+009F in the locale's character set) become '?'
};

class Console {
 public:
  virtual ~Console() = default;
  // Standard output. Unbuffered on an interactive console, block-buffered
  // on a file or pipe.
  virtual void writeOut(std::string_view text) = 0;
  virtual void flushOut() = 0;
  // Flushes standard output and tells whether any of what was written to it
  // since the start could not be written (a full disk, a pipe whose reader
  // has gone where SIGPIPE is ignored).
  virtual bool outputLost() = 0;
  // Standard error: flushes standard output first and standard error after,
  // so both streams keep the order in which they were written.
  virtual void writeErr(std::string_view text) = 0;
  virtual TextDisplay outDisplay() const = 0;
  virtual TextDisplay errDisplay() const = 0;
  // One key press from the console itself (not standard input), without echo
  // and without waiting for Enter: a code 0..255, or -1 when there is no
  // console or it cannot be read.
  virtual int readKey() = 0;
  // True when the console window is the program's own: no shell or other
  // program shares it, as when the program was started by a double-click or
  // by dropping files on it. Such a window closes when the program ends,
  // taking everything it printed with it. False where that cannot happen.
  virtual bool ownsWindow() const { return false; }
};

// The argument with which every program of this system asks for help besides
// its own options: "/?" on Windows, nothing (empty) elsewhere, where "/?" is
// a path like any other.
std::string_view systemHelpArgument();

// A hint that about `bytes` of small allocations follow (the directory and
// its match lists): the heap is grown once and, where the C library and the
// system offer it, backed by large pages, which saves a page fault per 4 KiB.
// Does nothing elsewhere.
void reserveHeap(std::size_t bytes);

// Called first thing in every program's main, before anything opens a file:
// makes sure standard input, output and error are open (one closed by
// whoever started the program is opened on the null device), so that no
// file the program creates takes their place and receives what is meant for
// them. A standard output found closed is remembered: whatever is written
// to it counts as lost output (Console::outputLost).
void guardStandardStreams();

// Starts `work` on a thread of its own that takes no signal, so that a
// signal the program holds back while it finishes a file stays with the
// thread that handles it. Throws std::system_error when no thread can be
// started.
std::thread startQuietThread(std::function<void()> work);

// The implementations for the system the program was built for.
FileSystem& systemFileSystem();
Console& systemConsole();

}  // namespace platform
