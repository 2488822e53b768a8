// Reading an import's inputs ahead: while one image is assembled and
// written, the sidecars and PNG files that come next are read and decoded on
// a second thread. What was read ahead is used only where the file at its
// path is still the one read (the same file, size and modification time) at
// the moment the import would have read it; anything else, including every
// failure, is read again then, so that messages, their order and the result
// are those of reading everything in turn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arcimg/sidecar.h"
#include "platform/platform.h"
#include "platform/png.h"

namespace img {

struct NamedPicture {
  std::string path;
  platform::PngPicture picture;
};

// The PNG file at `path`, decoded, or the import's error for it ("Damaged
// PNG", a picture too large).
NamedPicture readPng(const std::string& path, platform::FileSystem& fileSystem);

class ReadAhead {
 public:
  // Starts reading the sidecars at `sidecarPaths`, and the pictures each
  // names, in order, where `fileSystem` offers a reader for another thread
  // and one can be started; otherwise nothing is read ahead.
  ReadAhead(const std::vector<std::string>& sidecarPaths, platform::FileSystem& fileSystem);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Sidecar number `image` (at `path`) as read ahead, when it was read and
  // parsed and the file at its path is still that file; nothing otherwise
  // (the caller reads it itself). Lets go of what was read for earlier
  // sidecars.
  std::optional<Sidecar> sidecar(std::size_t image, const std::string& path);

  // Picture `file` of sidecar `image` (at `path`, which that sidecar names):
  // as read ahead when sidecar(image) gave the sidecar and the picture was
  // decoded from the file still at `path`, else read now (readPng).
  NamedPicture picture(std::size_t image, std::size_t file, const std::string& path);

 private:
  static constexpr std::size_t kSidecarItem = SIZE_MAX;

  struct Item {
    std::size_t image = 0;
    std::size_t file = kSidecarItem;
    bool read = false;  // false: not read ahead (too large, or it failed)
    platform::FileInfo info;
    std::optional<Sidecar> sidecar;
    NamedPicture picture;
    std::size_t bytes = 0;  // memory held, roughly
  };

  void readAll(const std::vector<std::string>& sidecarPaths);
  void readImage(std::size_t image, const std::string& sidecarPath);
  void hand(Item item);
  // Waits for the item of (`image`, `file`), dropping those before it; the
  // item taken out, or nothing when it will not come.
  std::optional<Item> take(std::size_t image, std::size_t file);
  bool stillSame(const std::string& path, const platform::FileInfo& info);

  platform::FileSystem& fileSystem_;
  std::unique_ptr<platform::FileSystem> reader_;
  std::mutex mutex_;
  std::condition_variable handed_, taken_;
  std::deque<Item> items_;
  std::size_t heldBytes_ = 0;
  bool stopping_ = false;
  bool finished_ = false;
  std::optional<std::size_t> sidecarGiven_;  // the image whose sidecar was given from here
  std::thread thread_;
};

}  // namespace img
