// FileSystem::readAhead and listAhead for POSIX: threads that open and read
// files, each as openForReading opens it, or list folders as listDirectory
// lists them, a little ahead of a caller that takes the results in order.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_files.h"

namespace platform {
namespace {

// How far ahead of the caller the thread may read, in bytes kept: enough
// for the caller never to wait on a steady run of small files, little
// beside what a program holds anyway.
constexpr std::size_t kMostBytesAhead = 8u << 20;

// A file read whole ahead of need: exactly the bytes it was expected to
// hold, the read having met the file's end there.
struct FileReadAhead {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
  FileInfo read;  // what the open file was once it had been read
};

// Reads the `size` bytes the file open at `fd` should hold, asking for one
// more to see that it ends there (a regular file gives fewer bytes than
// asked only at its end); nothing when it holds another number of bytes or a
// read fails (a pipe or a folder cannot be read at a position). Whether it
// is still the file that was expected the caller judges by what the
// descriptor says once the bytes are read.
std::unique_ptr<FileReadAhead> readWhole(int fd, std::uint64_t size) {
  if (size >= std::numeric_limits<std::size_t>::max()) return nullptr;
  auto file = std::make_unique<FileReadAhead>();
  file->size = static_cast<std::size_t>(size);
  file->bytes.reset(new (std::nothrow) unsigned char[file->size + 1]);
  if (!file->bytes) return nullptr;
  std::size_t done = 0;
  while (done < file->size) {
    const ssize_t got = ::pread(fd, file->bytes.get() + done, file->size + 1 - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return nullptr;
    done += static_cast<std::size_t>(got);
  }
  if (done != file->size) return nullptr;
  file->read = describeDescriptor(fd);
  if (file->read.size != size) return nullptr;  // an empty file that is not, or one that grew
  return file;
}

// The threads hold a few descriptors of their own; where a low limit would
// let them take one the program's own thread needs, nothing is read ahead.
bool descriptorsArePlenty() {
  constexpr rlim_t kFewest = 256;
  rlimit limit{};
  return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= kFewest;
}

// Starts `body` on a thread that takes no signal (startQuietThread); false
// when no thread can be had.
bool startQuietly(std::thread& thread, std::function<void()> body) {
  try {
    thread = startQuietThread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// The reading threads (kReaders) each take the next few files of the list,
// and the caller takes them in order. The caller never waits for a file no
// thread has begun: it reads that one itself and the threads go on after
// it; and where it would wait for one a thread is reading, it reads the
// next ones no thread has begun meanwhile. So on a busy machine, where the
// threads get no processor, the caller loses nothing, wherever they get
// ahead it takes files that are ready, and where reading is the slower
// part both read.
//
// They meet as seldom as they can, since each meeting may cost a wake-up: a
// thread takes several files at a time, the caller takes every file that is
// ready whenever it must look, and the buffers the caller is done with go
// back to the threads to be freed there, where they were made.
class PosixReadAhead final : public ReadAhead {
 public:
  explicit PosixReadAhead(std::vector<FileToRead> files) : files_(std::move(files)) {}

  bool start() {
    for (std::thread& reader : readers_) {
      if (!startQuietly(reader, [this] { readAll(); })) break;
      ++started_;
    }
    return started_ > 0;
  }

  ~PosixReadAhead() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    roomMade_.notify_all();
    for (std::size_t i = 0; i < started_; ++i) readers_[i].join();
  }

  PosixReadAhead(const PosixReadAhead&) = delete;
  PosixReadAhead& operator=(const PosixReadAhead&) = delete;

  std::optional<FileInfo> take(std::size_t index, unsigned char* into) override {
    if (index >= files_.size()) return std::nullopt;
    dropTakenBefore(index);
    if (taken_.empty() || taken_.front().index != index) collect(index);
    dropTakenBefore(index);
    if (taken_.empty() || taken_.front().index != index) return std::nullopt;
    std::unique_ptr<FileReadAhead> file = std::move(taken_.front().file);
    bytesTaken_ += taken_.front().size;
    taken_.pop_front();
    if (!file) return std::nullopt;
    if (file->size > 0) std::memcpy(into, file->bytes.get(), file->size);
    const FileInfo read = file->read;
    done_.push_back(std::move(file));
    return read;
  }

 private:
  struct Slot {
    std::size_t index;
    std::uint64_t size;
    bool ready;
    std::unique_ptr<FileReadAhead> file;  // nullptr: could not be read whole
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // One thread beside the caller, who copies what it reads into the
  // archive: a second one made packing 6,324 small files slower on two
  // processors (1.12 times the time, and 1.18 times once the caller read
  // files itself rather than wait), its lookups and copies contending with
  // the first's and with the caller's.
  static constexpr std::size_t kReaders = 1;
  static constexpr std::size_t kFilesPerTurn = 8;
  static constexpr std::size_t kFilesPerWakeUp = 64;

  // The caller's side, under the lock: hands back what it is done with,
  // waits where a thread is reading the file `index`, and moves every file
  // that is ready into taken_. A file no thread has begun is the caller's.
  void collect(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    bytesClaimed_ -= bytesTaken_;
    bytesTaken_ = 0;
    for (auto& file : done_) toFree_.push_back(std::move(file));
    done_.clear();
    if (index >= next_) {
      next_ = index + 1;  // the caller reads it: the threads go on after it
    } else {
      waitUntilReadUpTo(index, lock);
    }
    while (!slots_.empty() && slots_.front().ready) {
      taken_.push_back(std::move(slots_.front()));
      slots_.pop_front();
    }
    const bool wake = readersWaiting_ > 0 && bytesClaimed_ <= kMostBytesAhead / 2;
    lock.unlock();
    if (wake) roomMade_.notify_all();
  }

  // Rather than wait for a thread to finish the file `index`, the caller
  // reads the next file no thread has begun, as a thread would, while there
  // is one and room for it: where reading is slower than what the caller
  // does with the files, it would otherwise wait for most of the run. Only
  // then does it wait.
  void waitUntilReadUpTo(std::size_t index, std::unique_lock<std::mutex>& lock) {
    while (!isReadUpTo(index)) {
      if (next_ < files_.size() && bytesClaimed_ < kMostBytesAhead) {
        readNextMeanwhile(lock);
        continue;
      }
      waitedFor_ = index;
      fileRead_.wait(lock, [&] { return isFarEnoughAhead(); });
      waitedFor_ = kNone;
    }
  }

  void readNextMeanwhile(std::unique_lock<std::mutex>& lock) {
    const std::size_t index = next_++;
    slots_.push_back(Slot{index, files_[index].size, false, nullptr});
    Slot& slot = slots_.back();  // a deque keeps its elements in place
    bytesClaimed_ += files_[index].size;
    lock.unlock();
    slot.file = readFile(callerFolders_, files_[index]);
    lock.lock();
    slot.ready = true;
  }

  void dropTakenBefore(std::size_t index) {
    while (!taken_.empty() && taken_.front().index < index) {
      bytesTaken_ += taken_.front().size;
      if (taken_.front().file) done_.push_back(std::move(taken_.front().file));
      taken_.pop_front();
    }
  }

  // Every file up to `index` that a thread began is ready.
  bool isReadUpTo(std::size_t index) const {
    for (const Slot& slot : slots_) {
      if (slot.index > index) break;
      if (!slot.ready) return false;
    }
    return true;
  }

  std::size_t firstNotReady() const {
    for (const Slot& slot : slots_) {
      if (!slot.ready) return slot.index;
    }
    return next_;
  }

  // A caller that had to wait goes on once the threads are well ahead again,
  // so that they do not hand every file over with a wake-up each.
  bool isFarEnoughAhead() const {
    if (stopping_) return true;
    if (!isReadUpTo(waitedFor_)) return false;
    const std::size_t readUpTo = firstNotReady();
    return readUpTo >= files_.size() || readUpTo - waitedFor_ >= kFilesPerWakeUp ||
           bytesClaimed_ >= kMostBytesAhead / 2;
  }

  // Once as far ahead as they may be, the threads wait until the caller has
  // taken half of that, so that they are not woken for every file.
  void readAll() {
    FolderHandleCache folders;
    std::vector<std::unique_ptr<FileReadAhead>> freeing;
    std::vector<Slot*> turn;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      if (bytesClaimed_ >= kMostBytesAhead) {
        ++readersWaiting_;
        roomMade_.wait(lock, [this] { return stopping_ || bytesClaimed_ <= kMostBytesAhead / 2; });
        --readersWaiting_;
      }
      if (stopping_ || next_ >= files_.size()) return;
      turn.clear();
      for (std::size_t n = 0; n < kFilesPerTurn && next_ < files_.size(); ++n) {
        const std::size_t index = next_++;
        slots_.push_back(Slot{index, files_[index].size, false, nullptr});
        turn.push_back(&slots_.back());  // a deque keeps its elements in place
        bytesClaimed_ += files_[index].size;
      }
      freeing.swap(toFree_);
      lock.unlock();
      freeing.clear();
      for (Slot* slot : turn) slot->file = readFile(folders, files_[slot->index]);
      lock.lock();
      for (Slot* slot : turn) slot->ready = true;
      if (waitedFor_ != kNone && isFarEnoughAhead()) fileRead_.notify_one();
    }
  }

  static std::unique_ptr<FileReadAhead> readFile(FolderHandleCache& folders, const FileToRead& wanted) {
    const int fd = folders.open(wanted.path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<FileReadAhead> file = readWhole(fd, wanted.size);
    ::close(fd);
    return file;
  }

  const std::vector<FileToRead> files_;
  std::mutex mutex_;
  std::condition_variable fileRead_;  // the file waited for, and those after it, are read
  std::condition_variable roomMade_;  // the caller took enough for the threads to go on
  std::deque<Slot> slots_;            // begun and not handed over, in the order of the list
  std::size_t next_ = 0;              // the next file a thread reads
  std::size_t waitedFor_ = kNone;     // the file the caller waits for
  std::uint64_t bytesClaimed_ = 0;    // what the slots and taken_ hold or will hold
  std::size_t readersWaiting_ = 0;
  std::vector<std::unique_ptr<FileReadAhead>> toFree_;  // for a thread to free
  bool stopping_ = false;
  std::thread readers_[kReaders];
  std::size_t started_ = 0;

  // The caller's own, touched by no thread.
  FolderHandleCache callerFolders_;                   // for the files it reads ahead itself
  std::deque<Slot> taken_;                            // ready files handed over, in order
  std::vector<std::unique_ptr<FileReadAhead>> done_;  // buffers to hand back
  std::uint64_t bytesTaken_ = 0;                      // of bytesClaimed_, taken since the last look
};

// Lists the folders a walk has found while it goes through the ones before
// them, at most a few folders ahead. As with the files, the caller never
// waits for a folder the thread has not begun; and rather than wait for the
// one the thread is listing, it lists the next one no one has begun, so that
// on two processors both list.
class PosixListAhead final : public ListAhead {
 public:
  PosixListAhead() = default;

  bool start() { return startQuietly(thread_, [this] { listAll(); }); }

  ~PosixListAhead() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  PosixListAhead(const PosixListAhead&) = delete;
  PosixListAhead& operator=(const PosixListAhead&) = delete;

  void add(std::string path) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      paths_.push_back(std::move(path));
    }
    work_.notify_one();
  }

  bool take(std::size_t index, std::vector<DirectoryEntry>& entries) override {
    std::unique_lock<std::mutex> lock(mutex_);
    dropBefore(index);
    while (listing_ == index) {
      if (!listNextMeanwhile(lock)) listed_.wait(lock, [&] { return listing_ != index; });
    }
    dropBefore(index);
    bool taken = false;
    if (!kept_.empty() && kept_.front().index == index) {
      taken = kept_.front().complete;
      if (taken) entries = std::move(kept_.front().entries);
      kept_.pop_front();
    } else if (next_ <= index) {
      next_ = index + 1;  // the caller lists it: the thread goes on after it
    }
    lock.unlock();
    work_.notify_one();
    return taken;
  }

 private:
  struct Kept {
    std::size_t index;
    bool complete;
    std::vector<DirectoryEntry> entries;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kMostAhead = 4;

  void dropBefore(std::size_t index) {
    while (!kept_.empty() && kept_.front().index < index) kept_.pop_front();
  }

  // The caller's side, under `lock`: lists the next folder no one has begun
  // while the thread lists the one the caller waits for; false when there
  // is none, or as many are kept as may be.
  bool listNextMeanwhile(std::unique_lock<std::mutex>& lock) {
    if (next_ >= paths_.size() || kept_.size() >= kMostAhead) return false;
    Kept kept{next_++, false, {}};
    const std::string path = paths_[kept.index];
    lock.unlock();
    kept.complete = listPosixDirectory(path, kept.entries);
    lock.lock();
    keep(std::move(kept));
    return true;
  }

  // Keeps a listing in the order of the list: the thread and the caller
  // may finish theirs in either order.
  void keep(Kept kept) {
    auto at = kept_.end();
    while (at != kept_.begin() && std::prev(at)->index > kept.index) --at;
    kept_.insert(at, std::move(kept));
  }

  void listAll() {
    while (true) {
      std::size_t index = 0;
      std::string path;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return stopping_ || (next_ < paths_.size() && kept_.size() < kMostAhead); });
        if (stopping_) return;
        index = next_++;
        listing_ = index;
        path = paths_[index];
      }
      Kept kept{index, false, {}};
      kept.complete = listPosixDirectory(path, kept.entries);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        keep(std::move(kept));
        listing_ = kNone;
      }
      listed_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;    // a folder to list, or room to keep it
  std::condition_variable listed_;  // the folder being listed is kept
  std::vector<std::string> paths_;  // every folder added, in order
  std::deque<Kept> kept_;           // listed and not taken, in order
  std::size_t next_ = 0;            // the next folder the thread lists
  std::size_t listing_ = kNone;     // the folder the thread lists now
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<ReadAhead> startPosixReadAhead(std::vector<FileToRead> files) {
  if (!descriptorsArePlenty()) return nullptr;
  auto readAhead = std::make_unique<PosixReadAhead>(std::move(files));
  if (!readAhead->start()) return nullptr;
  return readAhead;
}

}  // namespace platform

namespace platform {

std::unique_ptr<ListAhead> startPosixListAhead() {
  if (!descriptorsArePlenty()) return nullptr;
  auto listAhead = std::make_unique<PosixListAhead>();
  if (!listAhead->start()) return nullptr;
  return listAhead;
}

}  // namespace platform
