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
#include <utility>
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

  // Tells the thread the pictures of sidecar `image` (at `path`), which the
  // caller read itself where sidecar(image) gave nothing: the thread then
  // reads them ahead too, beside the caller. A single image of many
  // pictures is read by the caller before the thread can begin it.
  void sidecarReadHere(std::size_t image, const std::string& path, const std::vector<std::string>& files);

  // Picture `file` of sidecar `image` (at `path`, which that sidecar names):
  // as read ahead when sidecar(image) gave the sidecar, or sidecarReadHere
  // told of it, and the picture was decoded from the file still at `path`,
  // else read now (readPng).
  NamedPicture picture(std::size_t image, std::size_t file, const std::string& path);

 private:
  // A piece of reading: an image's sidecar (part 0) or its picture
  // `part` - 1. The reading thread takes them in order; the import takes
  // one itself when that thread has not begun it, and the thread then
  // passes over it and those before it.
  struct Task {
    std::size_t image = 0;
    std::size_t part = 0;
    bool operator<(const Task& other) const {
      return image != other.image ? image < other.image : part < other.part;
    }
    bool operator==(const Task& other) const { return image == other.image && part == other.part; }
    bool operator!=(const Task& other) const { return !(*this == other); }
  };

  struct Item {
    Task task;
    bool read = false;  // false: not read ahead (too large, or it failed)
    platform::FileInfo info;
    std::optional<Sidecar> sidecar;
    NamedPicture picture;
    std::size_t bytes = 0;  // memory held, roughly
  };

  void readAll(const std::vector<std::string>& sidecarPaths);
  void readImage(std::size_t image, const std::string& sidecarPath);
  // The pictures at `paths` ("" for none) of sidecar `image`, those the
  // import has not taken on.
  void readPictures(std::size_t image, const std::vector<std::string>& paths);
  // The paths of the pictures of sidecar `image` that the import read
  // itself, once it tells them (sidecarReadHere); nothing when it goes on
  // past that image without telling, or the reading stops.
  std::optional<std::vector<std::string>> picturesToldOf(std::size_t image);
  // The paths of the pictures `files` of the sidecar at `sidecarPath` ("" for none).
  static std::vector<std::string> picturePaths(const std::string& sidecarPath, const std::vector<std::string>& files);
  // Waits for room, then tells whether the thread may do `task` (the
  // import has not taken it or a later one), marking it begun.
  bool start(Task task);
  void hand(Item item);
  // Picture `task` at `path` read and decoded through `fileSystem`; an item
  // not read when that fails in any way.
  static Item pictureItem(Task task, const std::string& path, platform::FileSystem& fileSystem);
  // The import's next picture after `task`, and after those it read ahead
  // itself, in the sidecar given; nothing when there is none or what it
  // read ahead itself holds kMostHeld bytes.
  std::optional<Task> nextPicture(Task task) const;
  // The item of `task` when the thread did it or is doing it (waited for),
  // dropping those before it; else nothing, and the task is the import's.
  std::optional<Item> take(Task task);
  bool stillSame(const std::string& path, const platform::FileInfo& info);
  // The import's side: lets go of the pictures it read ahead itself before
  // `task`; hands over the first one it read ahead.
  void dropStolenBefore(Task task);
  Item takeStolen();

  platform::FileSystem& fileSystem_;
  std::unique_ptr<platform::FileSystem> reader_;
  std::mutex mutex_;
  std::condition_variable handed_, taken_;
  std::deque<Item> items_;
  std::size_t heldBytes_ = 0;
  bool stopping_ = false;
  bool finished_ = false;
  std::optional<Task> busy_;     // what the thread is doing
  std::optional<Task> claimed_;  // the last task the import took on itself
  // The last image whose sidecar the import read itself, and its pictures' paths.
  std::optional<std::pair<std::size_t, std::vector<std::string>>> toldOf_;
  // The import's side: the image whose sidecar was given from here, the
  // paths of its pictures ("" for none), and the pictures it read ahead
  // itself while the thread did the one it needed, in order.
  std::optional<std::size_t> sidecarGiven_;
  std::vector<std::string> givenPaths_;
  std::deque<Item> stolen_;
  std::size_t stolenBytes_ = 0;
  std::thread thread_;
};

}  // namespace img
