// The POSIX file system and terminal. Output paths arrive with backslashes
// as separators; every backslash is handed to the system as '/'. A drive
// prefix such as "C:" is passed on as it stands.
//
// Output files are written where nothing can see them half done; the three
// ways of staging them are in posix_output_files.cpp.
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/posix_files.h"
#include "platform/posix_interruptions.h"
#include "platform/stdio_console.h"
#include "platform/terminal_keys.h"

namespace platform {
namespace {

std::string toNativePath(const std::string& path) {
  std::string native(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

PathKind kindOf(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return PathKind::Directory;
  if (S_ISREG(status.st_mode)) return PathKind::RegularFile;
  return PathKind::Other;
}

FileInfo describe(const struct stat& status);  // with the folder walk below

// Holds the lock file, open and (where the file system has locks) under
// flock, until it goes away; then removes it, still holding it, so that a
// run that opened it meanwhile finds, once it has the flock, that the file
// is no longer at the lock path, and starts again. A signal that ends the
// run removes it too; only a killed run (SIGKILL) leaves it behind.
class PosixFileLock final : public FileLock {
 public:
  PosixFileLock(int fd, std::string path, const struct stat& info)
      : fd_(fd), path_(std::move(path)), identity_{static_cast<std::uint64_t>(info.st_dev),
                                                  static_cast<std::uint64_t>(info.st_ino)} {
    interruptions::registerLockFile(path_);
  }
  ~PosixFileLock() override {
    const interruptions::DeferSignals deferred;
    ::unlink(path_.c_str());
    interruptions::clearLockFile();
    ::close(fd_);
  }
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;
  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  int fd_;
  std::string path_;
  FileIdentity identity_;
};

bool sameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

#if defined(O_PATH)
constexpr int kFolderHandle = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no read permission
#else
constexpr int kFolderHandle = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

LockResult heldLock(LockResult result, int fd, const struct stat& info) {
  result.outcome = LockOutcome::Locked;
  result.lock = std::make_unique<PosixFileLock>(fd, result.lockPath, info);
  return result;
}

// ".NAME.arcpack-lock" in the folder of the file at `path`, where a link
// there leads (the folder where the file is replaced).
std::string lockPathFor(const std::string& path) {
  std::string target = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  const std::size_t slash = target.find_last_of('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, nameAt) + "." + target.substr(nameAt) + ".arcpack-lock";
}

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() { interruptions::install(); }
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  // Only a regular file is read. The open does not wait for the writer of a
  // pipe (O_NONBLOCK), and what it opened is judged on the descriptor, so a
  // pipe put at the path after it was looked at cannot hold the run up. The
  // flag stays on the regular file, where reads ignore it: clearing it would
  // cost two system calls per file read, a quarter of packing a small file
  // (PosixInputFile clears it should a read ever ask to wait).
  std::unique_ptr<InputFile> openForReading(const std::string& path) override {
    const int fd = openInFolder(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixInputFile>(fd, static_cast<std::uint64_t>(info.st_size));
  }

  std::unique_ptr<ReadAhead> readAhead(std::vector<FileToRead> files) override {
    return startPosixReadAhead(std::move(files));
  }

  std::unique_ptr<ListAhead> listAhead() override { return startPosixListAhead(); }

  PathKind status(const std::string& path) override {
    struct stat info {};
    const std::string native = toNativePath(path);
    if (::stat(native.c_str(), &info) == 0) return kindOf(info);
    return ::lstat(native.c_str(), &info) == 0 ? PathKind::Other : PathKind::Missing;
  }

  bool createDirectory(const std::string& path) override {
    return ::mkdir(toNativePath(path).c_str(), 0777) == 0;
  }

  std::unique_ptr<PendingFile> createOutputFile(const std::string& finalPath, Placement placement,
                                                std::uint64_t size, InPlaceRewrite inPlace) override {
    return createPosixOutputFile(toNativePath(finalPath), placement, size, inPlace);
  }

  // The lock file beside the file (see FileSystem::lockFile). It is opened
  // for writing, never following a link and never waiting on a pipe, and
  // must be a regular file; mode 0600, so that no one but its owner (and
  // root) can open it to hold it.
  LockResult lockFile(const std::string& path) override {
    LockResult result;
    result.lockPath = lockPathFor(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
      bool created = true;
      int fd = ::open(result.lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(result.lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) continue;  // let go of just now
      } else if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        result.outcome = LockOutcome::FolderRefuses;
        return result;
      }
      if (fd < 0) return result;
      struct stat locked {};
      if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
        ::close(fd);
        return result;
      }
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        // Without locks, only the file this run created is its own.
        if (!held && created) return heldLock(std::move(result), fd, locked);
        ::close(fd);
        if (held) result.outcome = LockOutcome::Held;
        return result;
      }
      struct stat atPath {};
      if (::lstat(result.lockPath.c_str(), &atPath) == 0 && sameFile(locked, atPath)) {
        return heldLock(std::move(result), fd, locked);
      }
      ::close(fd);  // removed by the run that held it: try the one there now
    }
    result.outcome = LockOutcome::Held;
    return result;
  }

  // realpath resolves every link on the way, so one call serves both.
  std::string resolveLinks(const std::string& path) override { return absolutePath(path).value_or(path); }

  bool reservesWindowsNames() const override { return false; }

  // Walking a folder: in its own block below.
  FileInfo inspect(const std::string& path) override;
  bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override;
  std::optional<std::string> absolutePath(const std::string& path) override;
  std::unique_ptr<FileSystem> readerForAnotherThread() override { return std::make_unique<PosixFileSystem>(); }

 private:
  int openInFolder(const std::string& path, int flags) { return folders_.open(path, flags); }

  FolderHandleCache folders_;
};

// Puts the terminal into its key-reading mode for one read and restores the
// previous mode when it goes out of scope, or from the signal handler if the
// process is ended first. Signals stay on, so the quit key (Ctrl+\) ends the
// run; only the interrupt and suspend keys are turned off, so that Ctrl+C and
// Ctrl+Z arrive as keys and answer "no".
class KeyReadingMode {
 public:
  explicit KeyReadingMode(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios keys = saved_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    keys.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    keys.c_cc[VINTR] = _POSIX_VDISABLE;
    keys.c_cc[VSUSP] = _POSIX_VDISABLE;
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    interruptions::registerTerminal(fd_, saved_);
    active_ = ::tcsetattr(fd_, TCSANOW, &keys) == 0;
    if (!active_) interruptions::clearTerminal();
  }
  ~KeyReadingMode() {
    if (!active_) return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    interruptions::clearTerminal();
  }
  KeyReadingMode(const KeyReadingMode&) = delete;
  KeyReadingMode& operator=(const KeyReadingMode&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// Reads one byte, waiting at most `timeoutMs` (negative: without limit).
int readByte(int fd, int timeoutMs) {
  pollfd request{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&request, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    unsigned char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    return got == 1 ? byte : -1;
  }
}

class PosixConsole final : public StdioConsole {
 public:
  PosixConsole()
      : StdioConsole(::isatty(STDOUT_FILENO) == 1, ::isatty(STDERR_FILENO) == 1, TextDisplay::HideAllControls) {
    // A reader that closes its end of the pipe ends the run by SIGPIPE, as
    // it ends other command-line tools (the handler removes a temporary
    // first); where SIGPIPE is ignored, the failed writes are reported at the
    // end of the run.
    // The terminal's character set, for telling one key and one control
    // character from another; nothing else depends on the locale.
    const char* locale = std::setlocale(LC_CTYPE, "");
    const std::string_view name = locale != nullptr ? locale : "C";
    keyCharacters_ = name == "C" || name == "POSIX" ? KeyCharacters::Utf8Assumed : KeyCharacters::Locale;
    interruptions::install();
  }

  int readKey() override {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    int key = -1;
    {
      const KeyReadingMode mode(fd);
      if (mode.active()) {
        key = readTerminalKey([fd](int timeoutMs) { return readByte(fd, timeoutMs); }, keyCharacters_);
      }
    }
    ::close(fd);
    return key;
  }

 private:
  KeyCharacters keyCharacters_ = KeyCharacters::Locale;
};

// --- Walking a folder (arcpack) ----------------------------------------------

FileInfo describe(const struct stat& status) {
  FileInfo info;
  info.kind = kindOf(status);
  info.size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
  info.modified = fileTimeFromUnix(status.st_mtim.tv_sec, static_cast<std::uint32_t>(status.st_mtim.tv_nsec));
  info.identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  return info;
}

std::optional<std::string> PosixFileSystem::absolutePath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

FileInfo PosixFileSystem::inspect(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? describe(status) : FileInfo{};
}

bool PosixFileSystem::listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  return listPosixDirectory(path, entries);
}

}  // namespace

// The kernel then looks up one name per file instead of every folder on the
// path (what it spent looking names up was about a tenth of packing small
// files, twice GNU tar's share). Where the folder cannot be opened, the path
// is opened as it is. A folder renamed while the run goes on is still the
// one read from, which is the one the run looked at.
int FolderHandleCache::open(const std::string& path, int flags) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return ::open(path.c_str(), flags);
  const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
  if (folder != folderPath_) {
    if (folderFd_ >= 0) ::close(folderFd_);
    folderPath_.assign(folder);
    folderFd_ = ::open(folderPath_.c_str(), kFolderHandle);
  }
  if (folderFd_ < 0) return ::open(path.c_str(), flags);
  const int fd = ::openat(folderFd_, path.c_str() + slash + 1, flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  // The folder kept may have been removed and another made under its
  // path: the path is looked up whole, and the folder opened again next.
  ::close(folderFd_);
  folderFd_ = -1;
  folderPath_.clear();
  return ::open(path.c_str(), flags);
}

FolderHandleCache::~FolderHandleCache() {
  if (folderFd_ >= 0) ::close(folderFd_);
}

bool listPosixDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  DIR* const directory = ::opendir(path.c_str());
  if (directory == nullptr) return false;
  const int directoryFd = ::dirfd(directory);
  for (;;) {
    errno = 0;
    const dirent* const item = ::readdir(directory);
    if (item == nullptr) break;
    const std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    DirectoryEntry entry{std::string(name), {}};
    struct stat status {};
    if (::fstatat(directoryFd, item->d_name, &status, 0) == 0) entry.info = describe(status);
    entries.push_back(std::move(entry));
  }
  const bool complete = errno == 0;
  ::closedir(directory);
  return complete;
}

FileInfo describeDescriptor(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 ? describe(status) : FileInfo{};
}

bool PosixInputFile::seek(std::uint64_t offset) {
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// A read that would have to wait (EAGAIN: the file was opened not to wait)
// makes the descriptor wait from then on, once, and is tried again.
bool PosixInputFile::waitFromNowOn() {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  if (waits_) return false;
  waits_ = true;
  const int flags = ::fcntl(fd_, F_GETFL);
  return flags != -1 && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

ReadStatus PosixInputFile::read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t got = ::read(fd_, out, count);
    if (got < 0 && (errno == EINTR || waitFromNowOn())) continue;
    if (got < 0) return ReadStatus::Error;
    if (got == 0) return ReadStatus::EndOfFile;
    out += got;
    count -= static_cast<std::size_t>(got);
  }
  return ReadStatus::Complete;
}

ReadStatus PosixInputFile::readAt(void* buffer, std::size_t count, std::uint64_t offset) {
  constexpr auto kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    if (offset > kLargestOffset) return ReadStatus::EndOfFile;
    const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
    if (got < 0 && (errno == EINTR || waitFromNowOn())) continue;
    if (got < 0) return ReadStatus::Error;
    if (got == 0) return ReadStatus::EndOfFile;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return ReadStatus::Complete;
}

// Each closed descriptor of the three is opened on /dev/null: open takes
// the lowest free descriptor, which, going up from 0, is the closed one.
// Where even that cannot be had, the program must not go on: a file it
// creates could become its standard output.
void guardStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) ::_exit(1);
    if (fd == STDOUT_FILENO) StdioConsole::noteStandardOutputClosed();
  }
}

std::thread startQuietThread(std::function<void()> work) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);  // the new thread starts with this mask
  try {
    std::thread thread(std::move(work));
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
}

// "/?" is a path here like any other.
std::string_view systemHelpArgument() { return {}; }

FileSystem& systemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

Console& systemConsole() {
  static PosixConsole console;
  return console;
}

}  // namespace platform
