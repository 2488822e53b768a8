/*
 * Names files beside a path: directoryOf keeps everything through the last separator, or a drive
 * prefix, and temporaryNameBeside appends the process id and a run-wide counter.
 */
#include "platform/temporary_names.h"

#include <atomic>

namespace platform {

std::string directoryOf(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return std::string(path.substr(0, separator + 1));
  const bool driveRelative =
      path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return driveRelative ? std::string(path.substr(0, 2)) : std::string();
}

std::string temporaryNameBeside(std::string_view path, unsigned long processId) {
  // Atomic, so concurrent calls each get a different number; the first call gets 1.
  static std::atomic<unsigned long> counter{0};
  return directoryOf(path) + ".arcdig-" + std::to_string(processId) + "-" + std::to_string(++counter) + ".tmp";
}

}  // namespace platform
