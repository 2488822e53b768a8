// The three ways a POSIX output file is staged, one class each, and the
// choice between them. What they share (appending to a descriptor, copying
// in the kernel where it pays) is DescriptorOutput.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/buffered_copy.h"
#include "platform/posix_extras.h"
#include "platform/posix_files.h"
#include "platform/posix_interruptions.h"
#include "platform/temporary_names.h"
#include "platform/unnamed_file_stock.h"

namespace platform {
namespace {

// The largest piece handed to one in-kernel copy, so that a signal is
// noticed between pieces of a large member.
constexpr std::size_t kKernelCopyPiece = 64u << 20;

constexpr mode_t kSetId = S_ISUID | S_ISGID;

bool isWriteFailure(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

bool writeAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string temporaryBeside(const std::string& nativePath) {
  return temporaryNameBeside(nativePath, static_cast<unsigned long>(::getpid()));
}

// The folder to open for a file beside `nativePath`, without a trailing
// slash but for the root. A drive prefix ("C:") is an ordinary name here,
// so "C:name" lies in the current folder.
std::string folderOf(const std::string& nativePath) {
  std::string directory = directoryOf(nativePath);
  if (directory.empty() || directory.back() != '/') return ".";
  if (directory.size() > 1) directory.pop_back();
  return directory;
}

// Closes descriptors on threads of its own. Closing the last descriptor of a
// file that has lost its name frees its blocks, which on some file systems
// waits for the disk (ext4 without a journal, mounted with discard: 0.1 to
// 1 ms a small file, more under load); the disk takes several such requests
// at once. At most kMostWaiting descriptors wait (the caller then waits for
// room), and every one is closed before the program ends. The threads take
// no signal, so that a signal held back by DeferSignals stays held back.
class BackgroundCloser {
 public:
  static BackgroundCloser& instance() {
    static BackgroundCloser closer;
    return closer;
  }

  void close(int fd) {
    if (threads_.empty()) {
      ::close(fd);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
    waiting_.push_back(fd);
    lock.unlock();
    work_.notify_one();
  }

  ~BackgroundCloser() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  BackgroundCloser(const BackgroundCloser&) = delete;
  BackgroundCloser& operator=(const BackgroundCloser&) = delete;

 private:
  static constexpr std::size_t kThreads = 8;
  static constexpr std::size_t kMostWaiting = 64;

  BackgroundCloser() {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);  // the threads start with this mask
    try {
      for (std::size_t i = 0; i < kThreads; ++i) threads_.emplace_back([this] { closeWaiting(); });
    } catch (const std::system_error&) {
      // Fewer threads (none: each descriptor is closed by its caller).
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  void closeWaiting() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      work_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      const int fd = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      room_.notify_one();
      ::close(fd);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<int> waiting_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

// Renames `from` over `to`, holding on to the file `to` named across the
// rename so that its release (see BackgroundCloser) does not hold up the
// next file. Returns rename's result, errno set.
int renameOver(const std::string& from, const std::string& to) {
  const int old = posix_extras::holdFile(to.c_str());
  const int result = ::rename(from.c_str(), to.c_str());
  const int error = errno;
  if (old >= 0) BackgroundCloser::instance().close(old);
  errno = error;
  return result;
}

// Appends to an open descriptor and counts what it appended: what every
// staging kind does until its commit.
class DescriptorOutput : public PendingFile {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  ~DescriptorOutput() override {
    if (fd_ >= 0) ::close(fd_);
  }
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  bool write(const void* data, std::size_t count) override {
    if (!writeAll(fd_, static_cast<const char*>(data), count)) return false;
    written_ += count;
    return true;
  }

  CopyStatus copyFrom(InputFile& source, std::uint64_t offset, std::uint64_t count) override {
    auto* posixSource = dynamic_cast<PosixInputFile*>(&source);
    if (posixSource != nullptr && sameOffsetWithinPage(offset) &&
        !copyInKernel(posixSource->descriptor(), offset, count)) {
      return CopyStatus::WriteFailed;
    }
    // The rest goes through a buffer: where the kernel cannot copy (or copies
    // slowly), and after an I/O error, which the buffered copy then pins on
    // the read or the write.
    return copyThroughBuffer(source, offset, count, *this);
  }

 protected:
  CommitStatus closeFile() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? CommitStatus::Done : CommitStatus::WriteFailed;
  }

  int fd_;
  std::uint64_t written_ = 0;

 private:
  // The kernel moves whole pages from file to file only where the source
  // offset and the output position lie at the same place within a page.
  // Elsewhere it copies every page in two pieces, which measured about 40%
  // slower than a read and a write through a buffer; members of an archive
  // rarely start on a page boundary.
  bool sameOffsetWithinPage(std::uint64_t offset) const {
    static const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return pageSize > 0 && (offset - written_) % pageSize == 0;
  }

  // Copies in the kernel for as long as it can, moving `offset` and `count`
  // past what it copied. False when the output cannot take more.
  bool copyInKernel(int sourceFd, std::uint64_t& offset, std::uint64_t& count) {
    bool first = true;
    while (count > 0) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, kKernelCopyPiece));
      const long long got = posix_extras::copyInKernel(sourceFd, offset, fd_, piece);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && isWriteFailure(errno)) return false;
      // A failure (or nothing copied) on the first call: the kernel cannot
      // copy between these files; the end of the source or an I/O error
      // later: the buffered copy tells which. A short first call hands the
      // rest to the buffer too.
      if (got <= 0) return true;
      const auto copied = static_cast<std::uint64_t>(got);
      offset += copied;
      count -= copied;
      written_ += copied;
      if (first && copied < piece) return true;
      first = false;
    }
    return true;
  }
};

// An unnamed file in the target folder: nothing of it can be seen until the
// commit links it in under its final name.
class UnnamedOutputFile final : public DescriptorOutput {
 public:
  UnnamedOutputFile(int fd, Placement placement, std::string finalPath)
      : DescriptorOutput(fd), placement_(placement), finalPath_(std::move(finalPath)) {}

  CommitStatus commit() override {
    if (placement_ == Placement::NewFile) {
      if (!posix_extras::nameUnnamedFile(fd_, finalPath_.c_str())) return CommitStatus::NotPlaced;
      if (closeFile() == CommitStatus::Done) return CommitStatus::Done;
      ::unlink(finalPath_.c_str());
      return CommitStatus::WriteFailed;
    }
    // A name of its own first, then renamed over the old file; signals wait,
    // so that the name cannot outlive an interruption.
    const interruptions::DeferSignals deferred;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string temporary = temporaryBeside(finalPath_);
      if (posix_extras::nameUnnamedFile(fd_, temporary.c_str())) {
        if (renameOver(temporary, finalPath_) != 0) {
          ::unlink(temporary.c_str());
          return CommitStatus::NotPlaced;
        }
        return closeFile();
      }
      if (errno != EEXIST) return CommitStatus::NotPlaced;
    }
    return CommitStatus::NotPlaced;
  }

 private:
  Placement placement_;
  std::string finalPath_;
};

// A named temporary beside the final path, registered so that a signal
// removes it; the commit links or renames it into place.
class NamedTemporaryOutputFile final : public DescriptorOutput {
 public:
  NamedTemporaryOutputFile(int fd, Placement placement, std::string finalPath, std::string temporaryPath)
      : DescriptorOutput(fd),
        placement_(placement),
        finalPath_(std::move(finalPath)),
        temporaryPath_(std::move(temporaryPath)) {}
  ~NamedTemporaryOutputFile() override {
    if (!finished_) discardTemporary();
  }

  CommitStatus commit() override {
    finished_ = true;
    if (closeFile() != CommitStatus::Done) {
      discardTemporary();
      return CommitStatus::WriteFailed;
    }
    const interruptions::DeferSignals deferred;
    if (placement_ == Placement::NewFile) {
      // A link never replaces a file that appeared in the meantime; where
      // the file system has no links, a rename is the best there is.
      const bool linked = ::link(temporaryPath_.c_str(), finalPath_.c_str()) == 0;
      if (linked || errno == EEXIST) {
        discardTemporary();
        return linked ? CommitStatus::Done : CommitStatus::NotPlaced;
      }
    }
    if (renameOver(temporaryPath_, finalPath_) != 0) {
      discardTemporary();
      return CommitStatus::NotPlaced;
    }
    interruptions::clearTemporary();
    return CommitStatus::Done;
  }

 private:
  void discardTemporary() {
    const interruptions::DeferSignals deferred;
    ::unlink(temporaryPath_.c_str());
    interruptions::clearTemporary();
  }

  Placement placement_;
  std::string finalPath_;
  std::string temporaryPath_;
  bool finished_ = false;
};

// The member waits whole in a scratch file; the commit overwrites the old
// file (`target`, open for writing) from its start and cuts off what lies
// beyond the new length last. Its set-id bits were decided before it was
// handed over, so the commit changes nothing but bytes.
class InPlaceRewriteFile final : public DescriptorOutput {
 public:
  InPlaceRewriteFile(int scratch, int target) : DescriptorOutput(scratch), target_(target) {}
  ~InPlaceRewriteFile() override {
    if (target_ >= 0) ::close(target_);
  }

  // Makes every write fail: space for the rewrite could not be had, and the
  // old bytes must stay as they are.
  void refuseWrites() { writesRefused_ = true; }

  bool write(const void* data, std::size_t count) override {
    return !writesRefused_ && DescriptorOutput::write(data, count);
  }

  CopyStatus copyFrom(InputFile& source, std::uint64_t offset, std::uint64_t count) override {
    return writesRefused_ ? CopyStatus::WriteFailed : DescriptorOutput::copyFrom(source, offset, count);
  }

  CommitStatus commit() override {
    if (writesRefused_) return CommitStatus::WriteFailed;
    const bool rewritten = rewriteFromScratch() && ::ftruncate(target_, static_cast<off_t>(written_)) == 0;
    const bool closed = ::close(target_) == 0;
    target_ = -1;
    closeFile();  // the scratch file vanishes with its descriptor
    return rewritten && closed ? CommitStatus::Done : CommitStatus::WriteFailed;
  }

 private:
  bool rewriteFromScratch() {
    char* buffer = nullptr;
    try {
      buffer = copyBuffer();
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::uint64_t done = 0;
    while (done < written_) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(written_ - done, kCopyPieceSize));
      const ssize_t got = ::pread(fd_, buffer, piece, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || !writeAll(target_, buffer, static_cast<std::size_t>(got))) return false;
      done += static_cast<std::uint64_t>(got);
    }
    return true;
  }

  int target_;
  bool writesRefused_ = false;
};

// The umask as the program started, set and set back while only one thread
// runs (static initialisation comes before main): later, another thread may
// be making a file, which would take the mode of the moment in between. The
// programs never change the umask.
const mode_t kUmaskAtStart = [] {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}();

mode_t currentUmask() {
  const int reported = posix_extras::readUmask();
  return reported >= 0 ? static_cast<mode_t>(reported) : kUmaskAtStart;
}

// The permission bits a replacement takes over: never set-user-ID,
// set-group-ID or sticky, since the new file belongs to whoever runs us.
mode_t permissionsOf(const std::string& nativePath) {
  struct stat existing {};
  if (::stat(nativePath.c_str(), &existing) != 0) return 0666 & ~currentUmask();
  return existing.st_mode & 0777;
}

bool directoryRefusesNewFiles(int error) { return error == EACCES || error == EPERM; }

bool systemLacksUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// The old file may be replaced only where it could be opened for writing:
// users make files read-only to keep them. Judged for the effective user, so
// root may, as it may open any file.
bool mayWrite(const std::string& nativePath) {
  return ::faccessat(AT_FDCWD, nativePath.c_str(), W_OK, AT_EACCESS) == 0;
}

// In a sticky folder (the system's temporary folder, mode 1777) only the
// owner of a file, the folder's owner and root may remove or rename over
// it: another user's file there can be written, but not replaced.
bool stickyFolderKeepsFile(const std::string& nativePath) {
  const uid_t user = ::geteuid();
  if (user == 0) return false;
  struct stat folder {};
  struct stat file {};
  return ::stat(folderOf(nativePath).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
         folder.st_uid != user && ::stat(nativePath.c_str(), &file) == 0 && file.st_uid != user;
}

// Scratch space for a member that must be whole before an old file is
// overwritten: an unnamed file in the system's temporary folder ($TMPDIR,
// else /tmp). Where the system has none, a named one is made and removed at
// once, with signals held back in between so that no name outlives an
// interruption. -1 when neither can be had.
int openScratch() {
  const char* configured = std::getenv("TMPDIR");
  const std::string directory = configured != nullptr && *configured != '\0' ? configured : "/tmp";
  const int fd = posix_extras::openScratchFile(directory.c_str());
  if (fd >= 0) return fd;
  std::string name = directory + "/.arcdig-scratch-XXXXXX";
  const interruptions::DeferSignals deferred;
  const int named = ::mkstemp(name.data());
  if (named < 0) return -1;
  ::unlink(name.c_str());
  ::fcntl(named, F_SETFD, FD_CLOEXEC);
  return named;
}

// Unnamed files can always be named where /proc shows the descriptors.
bool unnamedFilesCanBeNamed() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// A file that fits under the process's file-size limit.
bool fitsSizeLimit(std::uint64_t size) {
  rlimit limit{};
  return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur;
}

// The old file at `nativePath`, to be rewritten in place. Only a regular
// file is, and never through a link at its path (whoever owns the folder
// could have put one there, leading to someone else's file); opening does
// not wait for the reader of a pipe. Everything that can refuse comes before
// the file changes: its set-user-ID and set-group-ID bits are taken away
// first (where this user may not, the file is kept as it is: the kernel
// would take them at the first write, and the rewrite could then fail with
// the mode changed), and space for the new bytes is reserved, so that a full
// disk shows before any old byte is lost. The member goes to a scratch file,
// so that a read error leaves the old bytes as they were.
std::unique_ptr<PendingFile> rewriteInPlace(const std::string& nativePath, std::uint64_t size) {
  const int target = ::open(nativePath.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (target < 0) return nullptr;
  struct stat info {};
  const int scratch = ::fstat(target, &info) == 0 && S_ISREG(info.st_mode) ? openScratch() : -1;
  if (scratch < 0) {
    ::close(target);
    return nullptr;
  }
  auto file = std::make_unique<InPlaceRewriteFile>(scratch, target);
  if ((info.st_mode & kSetId) != 0 && ::fchmod(target, info.st_mode & 07777 & ~kSetId) != 0) return nullptr;
  ::fcntl(target, F_SETFL, ::fcntl(target, F_GETFL) & ~O_NONBLOCK);
  if (!fitsSizeLimit(size) || isWriteFailure(posix_extras::reserveSpace(target, size))) file->refuseWrites();
  return file;
}

std::unique_ptr<PendingFile> createNamedTemporary(std::string nativePath, Placement placement, mode_t keptMode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = temporaryBeside(nativePath);
    const interruptions::DeferSignals deferred;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return nullptr;
    if (!interruptions::registerTemporary(temporary)) {
      ::close(fd);
      ::unlink(temporary.c_str());
      errno = ENAMETOOLONG;
      return nullptr;
    }
    if (placement == Placement::Replacement) ::fchmod(fd, keptMode);
    return std::make_unique<NamedTemporaryOutputFile>(fd, placement, std::move(nativePath), std::move(temporary));
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace

PosixInputFile::~PosixInputFile() { ::close(fd_); }

// Where the folder takes no new file (or a sticky folder keeps another
// user's file from being replaced), an existing file is rewritten in place
// instead, as it could be by any program, unless the caller forbids it.
std::unique_ptr<PendingFile> createPosixOutputFile(const std::string& nativePath, Placement placement,
                                                   std::uint64_t size, InPlaceRewrite inPlace) {
  if (placement == Placement::Replacement && !mayWrite(nativePath)) return nullptr;
  const bool mayRewrite = placement == Placement::Replacement && inPlace == InPlaceRewrite::Allowed;
  if (mayRewrite && stickyFolderKeepsFile(nativePath)) return rewriteInPlace(nativePath, size);
  const mode_t keptMode = placement == Placement::Replacement ? permissionsOf(nativePath) : 0;

  if (unnamedFilesCanBeNamed()) {
    const int fd = UnnamedFileStock::take(folderOf(nativePath));
    if (fd >= 0) {
      if (placement == Placement::Replacement) ::fchmod(fd, keptMode);
      return std::make_unique<UnnamedOutputFile>(fd, placement, nativePath);
    }
    if (!systemLacksUnnamedFiles(errno)) {
      return mayRewrite && directoryRefusesNewFiles(errno) ? rewriteInPlace(nativePath, size) : nullptr;
    }
  }
  std::unique_ptr<PendingFile> file = createNamedTemporary(nativePath, placement, keptMode);
  if (file || !mayRewrite || !directoryRefusesNewFiles(errno)) return file;
  return rewriteInPlace(nativePath, size);
}

}  // namespace platform
