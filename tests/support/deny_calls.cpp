// Loaded into the tool with LD_PRELOAD by end-to-end tests, so that the tool
// meets a system or file system that lacks a call it prefers and must take
// its other way. ARCDIG_TEST_DENY lists what fails:
//   unnamed     open() with O_TMPFILE fails with EOPNOTSUPP
//   kernelcopy  copy_file_range() fails with ENOSYS
//   nospace     fallocate() fails with ENOSPC, as on a full disk
//   nolocks     flock() fails with ENOLCK, as on a file system without locks
// ARCDIG_TEST_CHANGE makes a file named "changing" change just before the
// tool first opens it for reading (by path, or by name in an open folder;
// once, whichever of the tool's threads opens it), as if another program
// wrote it then:
//   grow     one byte is appended
//   rewrite  its first byte is overwritten: the same size, a new time
//   replace  a copy with the same bytes and times is renamed over it
//   fifo     a named pipe, with no writer, is put in its place
// Two more variables stand for a disk that fails in a certain way:
//   ARCDIG_TEST_LOCKED_DIR=<folder>  no file can be created in the folder
//     (open() with O_TMPFILE there, or with O_CREAT of a name in it, fails
//     with EACCES), as when its permissions refuse it, also to root
//   ARCDIG_TEST_EIO_FILE=<file> and ARCDIG_TEST_EIO_AT=<offset>  a read of
//     the file (read, pread, copy_file_range) that covers the byte at the
//     offset fails with EIO, as on a damaged disk
// And one holds the tool at its final step, for tests of runs at the same time:
//   ARCDIG_TEST_HOLD=<file>  before the first rename(), the tool creates
//     <file>.held and then waits until <file> no longer exists
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool denied(const char* what) {
  const char* list = std::getenv("ARCDIG_TEST_DENY");
  return list != nullptr && std::strstr(list, what) != nullptr;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Fails with `error` when `what` is denied; otherwise calls the real `name`.
template <typename Result, typename... Arguments>
Result unlessDenied(const char* what, int error, const char* name, Arguments... arguments) {
  if (denied(what)) {
    errno = error;
    return -1;
  }
  return next<Result (*)(Arguments...)>(name)(arguments...);
}

using OpenFunction = int (*)(const char*, int, ...);

bool isNamedChanging(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash == nullptr ? path : slash + 1, "changing") == 0;
}

void copyWithTimes(OpenFunction realOpen, const char* from, const char* to) {
  const int in = realOpen(from, O_RDONLY);
  const int out = realOpen(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char buffer[4096];
  for (ssize_t got; (got = ::read(in, buffer, sizeof buffer)) > 0;) {
    if (::write(out, buffer, static_cast<std::size_t>(got)) != got) break;
  }
  struct stat status {};
  ::fstat(in, &status);
  const timespec times[2] = {status.st_atim, status.st_mtim};
  ::futimens(out, times);
  ::close(in);
  ::close(out);
}

void changeBeforeReading(OpenFunction realOpen, const char* path, const char* how) {
  static std::atomic<bool> changed{false};
  if (changed.exchange(true)) return;
  if (std::strcmp(how, "grow") == 0) {
    const int fd = realOpen(path, O_WRONLY | O_APPEND);
    if (::write(fd, "+", 1) != 1) std::abort();
    ::close(fd);
  } else if (std::strcmp(how, "rewrite") == 0) {
    const int fd = realOpen(path, O_WRONLY);
    if (::pwrite(fd, "#", 1, 0) != 1) std::abort();
    ::close(fd);
  } else if (std::strcmp(how, "replace") == 0) {
    const std::string copy = std::string(path) + ".copy";
    copyWithTimes(realOpen, path, copy.c_str());
    if (::rename(copy.c_str(), path) != 0) std::abort();
  } else if (std::strcmp(how, "fifo") == 0) {
    if (::unlink(path) != 0 || ::mkfifo(path, 0644) != 0) std::abort();
  }
}

// True when `path` would create a file in the locked folder.
bool createsInLockedFolder(const char* path, int flags) {
  const char* locked = std::getenv("ARCDIG_TEST_LOCKED_DIR");
  if (locked == nullptr) return false;
  const std::string target(path);
  if ((flags & O_TMPFILE) == O_TMPFILE) return target == locked;
  if ((flags & O_CREAT) == 0) return false;
  const std::size_t slash = target.rfind('/');
  return slash != std::string::npos && target.compare(0, slash, locked) == 0 && std::strlen(locked) == slash;
}

int openUnlessDenied(const char* name, const char* path, int flags, unsigned mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && denied("unnamed")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (createsInLockedFolder(path, flags)) {
    errno = EACCES;
    return -1;
  }
  const auto realOpen = next<OpenFunction>(name);
  const char* change = std::getenv("ARCDIG_TEST_CHANGE");
  if (change != nullptr && (flags & O_ACCMODE) == O_RDONLY && isNamedChanging(path)) {
    changeBeforeReading(realOpen, path, change);
  }
  return realOpen(path, flags, mode);
}

// openat() of a name in an open folder: the change is made through the
// folder's path as the system names it.
int openAtChanging(int folder, const char* name, int flags, unsigned mode) {
  using OpenAtFunction = int (*)(int, const char*, int, ...);
  const auto realOpenAt = next<OpenAtFunction>("openat");
  const char* change = std::getenv("ARCDIG_TEST_CHANGE");
  if (change != nullptr && folder != AT_FDCWD && name[0] != '/' && (flags & O_ACCMODE) == O_RDONLY &&
      isNamedChanging(name)) {
    char folderPath[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = ::readlink(link.c_str(), folderPath, sizeof folderPath - 1);
    if (length > 0) {
      const std::string path = std::string(folderPath, static_cast<std::size_t>(length)) + "/" + name;
      changeBeforeReading(next<OpenFunction>("open"), path.c_str(), change);
    }
  }
  return realOpenAt(folder, name, flags, mode);
}

// True when reading `count` bytes of `fd` from `position` on touches the
// damaged byte.
bool readsDamagedByte(int fd, long long position, std::size_t count) {
  const char* file = std::getenv("ARCDIG_TEST_EIO_FILE");
  const char* at = std::getenv("ARCDIG_TEST_EIO_AT");
  if (file == nullptr || at == nullptr || position < 0) return false;
  struct stat damaged {};
  struct stat opened {};
  if (::stat(file, &damaged) != 0 || ::fstat(fd, &opened) != 0) return false;
  if (damaged.st_dev != opened.st_dev || damaged.st_ino != opened.st_ino) return false;
  const auto offset = static_cast<unsigned long long>(std::strtoull(at, nullptr, 10));
  const auto start = static_cast<unsigned long long>(position);
  return offset >= start && offset - start < count;
}

ssize_t failWithEio() {
  errno = EIO;
  return -1;
}

unsigned modeArgument(int flags, std::va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, unsigned) : 0u;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openUnlessDenied("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openUnlessDenied("open64", path, flags, mode);
}

int openat(int folder, const char* name, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openAtChanging(folder, name, flags, mode);
}

int openat64(int folder, const char* name, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openAtChanging(folder, name, flags, mode);
}

ssize_t read(int fd, void* buffer, std::size_t count) {
  if (readsDamagedByte(fd, ::lseek(fd, 0, SEEK_CUR), count)) return failWithEio();
  return next<ssize_t (*)(int, void*, std::size_t)>("read")(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
  if (readsDamagedByte(fd, offset, count)) return failWithEio();
  return next<ssize_t (*)(int, void*, std::size_t, off_t)>("pread")(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, std::size_t count, off64_t offset) {
  if (readsDamagedByte(fd, offset, count)) return failWithEio();
  return next<ssize_t (*)(int, void*, std::size_t, off64_t)>("pread64")(fd, buffer, count, offset);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, std::size_t count,
                        unsigned flags) {
  if (readsDamagedByte(in, inOffset != nullptr ? *inOffset : ::lseek(in, 0, SEEK_CUR), count)) return failWithEio();
  return unlessDenied<ssize_t>("kernelcopy", ENOSYS, "copy_file_range", in, inOffset, out, outOffset, count, flags);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  return unlessDenied<int>("nospace", ENOSPC, "fallocate", fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  return unlessDenied<int>("nospace", ENOSPC, "fallocate64", fd, mode, offset, length);
}

int flock(int fd, int operation) {
  return unlessDenied<int>("nolocks", ENOLCK, "flock", fd, operation);
}

int rename(const char* from, const char* to) {
  static bool held = false;
  const char* hold = std::getenv("ARCDIG_TEST_HOLD");
  if (hold != nullptr && !held) {
    held = true;
    const std::string signal = std::string(hold) + ".held";
    const int fd = next<OpenFunction>("open")(signal.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
    const timespec pause{0, 10 * 1000 * 1000};
    while (::access(hold, F_OK) == 0) ::nanosleep(&pause, nullptr);
  }
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

}  // extern "C"
