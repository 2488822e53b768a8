// The POSIX file system and terminal. Output paths arrive with backslashes
// as separators; every backslash is handed to the system as '/'. A drive
// prefix such as "C:" is passed on as it stands.
//
// Output files are written where nothing can see them half done; the three
// ways of staging them are in posix_output_files.cpp.
#include <dirent.h>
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

// Holds an advisory lock (flock) on an open file until it goes away; one
// without a descriptor holds nothing.
class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

 private:
  int fd_;
};

bool sameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() { interruptions::install(); }

  // Only a regular file is read. The open does not wait for the writer of a
  // pipe (O_NONBLOCK, cleared again for a regular file), and what it opened
  // is judged on the descriptor, so a pipe put at the path after it was
  // looked at cannot hold the run up.
  std::unique_ptr<InputFile> openForReading(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixInputFile>(fd, static_cast<std::uint64_t>(info.st_size));
  }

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

  // flock on the file itself. A run that held the lock may have replaced
  // the file between our open and our lock: then the lock guards a file no
  // longer at the path, and the one there now is locked instead.
  std::unique_ptr<FileLock> lockFile(const std::string& path) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return std::make_unique<PosixFileLock>(-1);
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        if (held) return nullptr;
        return std::make_unique<PosixFileLock>(-1);  // a file system without locks
      }
      struct stat locked {};
      struct stat atPath {};
      if (::fstat(fd, &locked) != 0 || ::stat(path.c_str(), &atPath) != 0 || sameFile(locked, atPath)) {
        return std::make_unique<PosixFileLock>(fd);
      }
      ::close(fd);
    }
    return nullptr;
  }

  // realpath resolves every link on the way, so one call serves both.
  std::string resolveLinks(const std::string& path) override { return absolutePath(path).value_or(path); }

  bool rejectsComponent(std::string_view) const override { return false; }

  // Walking a folder: in its own block below.
  FileInfo inspect(const std::string& path) override;
  bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) override;
  std::optional<std::string> absolutePath(const std::string& path) override;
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

}  // namespace

FileInfo describeDescriptor(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 ? describe(status) : FileInfo{};
}

bool PosixInputFile::seek(std::uint64_t offset) {
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

ReadStatus PosixInputFile::read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t got = ::read(fd_, out, count);
    if (got < 0 && errno == EINTR) continue;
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
    if (got < 0 && errno == EINTR) continue;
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
