// Linux: unnamed temporary files (O_TMPFILE), copy_file_range, fallocate,
// O_PATH descriptors, the umask as /proc reports it and the glibc heap
// tuning behind reserveHeap.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/platform.h"
#include "platform/posix_extras.h"

namespace platform {
namespace posix_extras {

int openUnnamedFile(const char* directory) {
  return ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

int openScratchFile(const char* directory) {
  return ::open(directory, O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
}

// AT_EMPTY_PATH links the descriptor itself, which newer kernels allow to the
// process that opened the file; older ones require a capability, and then the
// descriptor's entry in /proc names the file instead.
bool nameUnnamedFile(int fd, const char* path) {
  static bool emptyPathRefused = false;
  if (!emptyPathRefused) {
    if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
    emptyPathRefused = true;
  }
  const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

long long copyInKernel(int from, std::uint64_t offset, int to, std::size_t count) {
  auto position = static_cast<off64_t>(offset);
  return ::copy_file_range(from, &position, to, nullptr, count, 0);
}

// fallocate rather than posix_fallocate: where the file system cannot
// reserve space, the C library would imitate it by writing every block.
// FALLOC_FL_KEEP_SIZE leaves the file's length (and its bytes) alone.
int reserveSpace(int fd, std::uint64_t size) {
  if (size == 0) return 0;
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int holdFile(const char* path) { return ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC); }

// The kernel reports the umask (in octal) on the "Umask:" line of
// /proc/self/status from Linux 4.7 on.
int readUmask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string status;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) status.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  const std::string label = "\nUmask:";
  const std::size_t at = status.find(label);
  if (at == std::string::npos) return -1;
  const char* digits = status.c_str() + at + label.size();
  char* end = nullptr;
  const long mask = std::strtol(digits, &end, 8);
  return end != digits && mask >= 0 && mask <= 0777 ? static_cast<int>(mask) : -1;
}

}  // namespace posix_extras

void reserveHeap(std::size_t bytes) {
#if defined(__GLIBC__)
  constexpr std::size_t kBlock = 16u << 20;
  constexpr std::size_t kHugePage = 2u << 20;
  // Less than a large page gains nothing. From one large page on (a
  // directory of some 3,400 entries) the faults saved outweigh the larger
  // pages' zeroing: a 6,324-entry extraction measured 319 page faults
  // instead of 1,404.
  if (bytes < kHugePage) return;
  // Blocks of this size now come from the heap rather than from mmap, and the
  // heap is kept when they are freed, so the small allocations that follow
  // are carved from the range marked for huge pages here.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * kBlock));
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  std::vector<void*> blocks;
  for (std::size_t reserved = 0; reserved < bytes; reserved += kBlock) blocks.push_back(std::malloc(kBlock));
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  for (void* block : blocks) {
    if (block == nullptr) continue;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    low = std::min(low, at);
    high = std::max(high, at + kBlock);
  }
  low = (low + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  high &= ~std::uintptr_t{kHugePage - 1};
  if (high > low) ::madvise(reinterpret_cast<void*>(low), high - low, MADV_HUGEPAGE);
  for (void* block : blocks) std::free(block);
#else
  (void)bytes;  // other C libraries get no tuning
#endif
}

}  // namespace platform
