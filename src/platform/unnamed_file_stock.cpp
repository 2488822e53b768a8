#include "platform/unnamed_file_stock.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_extras.h"

namespace platform {
namespace {

class Stock {
 public:
  static Stock& instance() {
    static Stock stock;
    return stock;
  }

  int take(const std::string& folder) {
    int fd = -1;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (folder == folder_) {
        ++askedInRow_;
      } else {
        turnTo(folder);
      }
      if (!ready_.empty()) {
        fd = ready_.front();
        ready_.pop_front();
      } else if (askedInRow_ >= kAskedBeforeStocking) {
        startThread();
      }
    }
    wanted_.notify_one();
    return fd >= 0 ? fd : posix_extras::openUnnamedFile(folder.c_str());
  }

  ~Stock() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    wanted_.notify_all();
    if (thread_.joinable()) thread_.join();
    for (const int fd : ready_) ::close(fd);
  }

  Stock(const Stock&) = delete;
  Stock& operator=(const Stock&) = delete;

 private:
  // A folder asked for this often in a row is likely to be asked for again;
  // before that the files would mostly be made for nothing.
  static constexpr std::size_t kAskedBeforeStocking = 3;
  // At most this many files are kept ready, and never more than half of
  // those asked for in the folder so far, so that a folder left soon wastes
  // few.
  static constexpr std::size_t kMostReady = 8;
  static constexpr rlim_t kFewestDescriptors = 256;

  Stock() = default;

  std::size_t wantedReady() const { return std::min(kMostReady, askedInRow_ / 2); }

  // The files ready for the folder left behind are handed to the thread to
  // close.
  void turnTo(const std::string& folder) {
    folder_ = folder;
    askedInRow_ = 1;
    failed_ = false;
    ++generation_;
    for (const int fd : ready_) unwanted_.push_back(fd);
    ready_.clear();
  }

  // Only where descriptors are plenty: the files kept ready must never be
  // what makes the caller's own next file fail for want of a descriptor.
  void startThread() {
    if (threadTried_) return;
    threadTried_ = true;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < kFewestDescriptors) return;
    try {
      thread_ = startQuietThread([this] { keepStocked(); });
    } catch (const std::system_error&) {
      // No thread: every file is made when it is asked for.
    }
  }

  bool hasWork() const {
    return ending_ || !unwanted_.empty() || (!failed_ && ready_.size() < wantedReady());
  }

  void keepStocked() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wanted_.wait(lock, [this] { return hasWork(); });
      if (ending_) return;
      if (!unwanted_.empty()) {
        std::vector<int> closing(unwanted_.begin(), unwanted_.end());
        unwanted_.clear();
        lock.unlock();
        for (const int fd : closing) ::close(fd);
        lock.lock();
        continue;
      }
      const std::string folder = folder_;
      const unsigned long generation = generation_;
      lock.unlock();
      const int fd = posix_extras::openUnnamedFile(folder.c_str());
      lock.lock();
      if (generation != generation_) {
        if (fd >= 0) unwanted_.push_back(fd);
      } else if (fd < 0) {
        failed_ = true;  // the caller makes its own files and meets the error
      } else {
        ready_.push_back(fd);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wanted_;
  std::string folder_;  // the folder the ready files are in
  std::size_t askedInRow_ = 0;
  unsigned long generation_ = 0;  // counts the turns to another folder
  bool failed_ = false;
  bool ending_ = false;
  bool threadTried_ = false;
  std::deque<int> ready_;
  std::deque<int> unwanted_;
  std::thread thread_;
};

}  // namespace

int UnnamedFileStock::take(const std::string& folder) { return Stock::instance().take(folder); }

}  // namespace platform
