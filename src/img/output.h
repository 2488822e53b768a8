// Writing arcimg's output files: each through the platform's pending file,
// so that it appears under its name only when complete, in folders made as
// extraction makes them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/known_output.h"
#include "img/arcimg.h"

namespace img {

class OutputFiles {
 public:
  OutputFiles(Run& run, bool force, bool verbose) : run_(run), force_(force), verbose_(verbose) {}

  // How a file can go to `path`: as a new file where nothing is there, as a
  // replacement of a regular file with -f; nothing when a regular file is
  // there and is kept. Throws Error for a folder, device or pipe,
  // which is never replaced.
  std::optional<platform::Placement> placementFor(const std::string& path);

  // Makes the folders on `path` and writes `bytes` as the whole file there,
  // then names it with -v. Throws Error (slf::SLFError for a folder that
  // cannot be made); nothing of the file is left
  // then, and a file it was to replace stays as it was.
  void write(const std::string& path, platform::Placement placement, std::string_view bytes);
  // The same in pieces: makes the folders on `path` and opens the file (of
  // about `size` bytes), to be written with append and named with finish.
  std::unique_ptr<platform::PendingFile> open(const std::string& path, platform::Placement placement,
                                              std::uint64_t size);
  void append(platform::PendingFile& file, const std::string& path, std::string_view bytes);
  void finish(platform::PendingFile& file, const std::string& path);
  void write(const std::string& path, platform::Placement placement, const std::vector<std::uint8_t>& bytes) {
    write(path, placement, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  Run& run_;
  bool force_;
  bool verbose_;
  slf::KnownOutput known_;  // the folders found or made so far
};

// The error for a file that is kept: it names the file and says how to
// replace it.
Error keptFileError(const std::string& path);

}  // namespace img
