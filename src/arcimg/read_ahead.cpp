#include "arcimg/read_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "arcimg/names.h"
#include "arcimg/picture.h"
#include "arcimg/sources.h"

namespace img {
namespace {

// The most bytes a PNG file of `size` bytes may decode to. Deflate packs at
// most 1032 bytes into one, so a picture's memory is bounded by its file's
// size (counted as decoded, 4 bytes a colour pixel), and a damaged or hostile
// header cannot make the decoder take more; but never less than 32 MiB, so
// that a well-packed picture of a size an image holds (a 1-bit 4000 x 4000
// one of 2 KB) is taken.
std::uint64_t pictureByteLimit(std::size_t size) {
  constexpr std::uint64_t kLeastBytes = 32u << 20;
  return std::max<std::uint64_t>(kLeastBytes, std::uint64_t{size} * 1032u);
}

// What the reading thread may hold that the import has not taken yet, and
// the most one picture or sidecar it reads may take: larger ones are left to
// the import, so that reading ahead adds a few MiB at most to what the
// import itself needs.
constexpr std::size_t kMostHeld = 8u << 20;
constexpr std::uint64_t kMostPictureBytes = 4u << 20;
constexpr std::uint64_t kMostSidecarBytes = 1u << 20;

bool sameFile(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.kind == b.kind && a.size == b.size && a.modified == b.modified && a.identity == b.identity;
}

// The whole file and what it was when read; nothing when it cannot be read
// or holds more than `mostBytes`.
std::optional<std::vector<std::uint8_t>> readSmallFile(const std::string& path, platform::FileSystem& fileSystem,
                                                       std::uint64_t mostBytes, platform::FileInfo& info) {
  const std::unique_ptr<platform::InputFile> input = fileSystem.openForReading(path);
  if (!input || input->size() > mostBytes) return std::nullopt;
  info = input->inspect();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(input->size()));
  if (!bytes.empty() && input->readAt(bytes.data(), bytes.size(), 0) != platform::ReadStatus::Complete) {
    return std::nullopt;
  }
  if (info.kind != platform::PathKind::RegularFile || info.size != bytes.size()) return std::nullopt;
  return bytes;
}

// `bytes` of the PNG file at `path` decoded, or the import's error for it.
NamedPicture decodedPng(const std::string& path, const std::vector<std::uint8_t>& bytes, std::uint64_t mostBytes) {
  constexpr std::uint64_t kMostPixels = 65535ull * 65535ull;
  const std::uint64_t limit = pictureByteLimit(bytes.size());
  NamedPicture named{path, {}};
  try {
    named.picture = platform::decodePng(bytes.data(), bytes.size(), kMostPixels,
                                        mostBytes == 0 ? limit : std::min(limit, mostBytes));
  } catch (const platform::PngError& error) {
    throw fileError("Damaged PNG", path, error.what());
  }
  if (named.picture.width > 65535 || named.picture.height > 65535) {
    throw fileError("Picture wider or taller than 65535 pixels", path);
  }
  return named;
}

}  // namespace

NamedPicture readPng(const std::string& path, platform::FileSystem& fileSystem) {
  return decodedPng(path, readWholeFile(path, fileSystem), 0);
}

ReadAhead::ReadAhead(const std::vector<std::string>& sidecarPaths, platform::FileSystem& fileSystem)
    : fileSystem_(fileSystem), reader_(fileSystem.readerForAnotherThread()) {
  if (!reader_) return;
  try {
    thread_ = platform::startQuietThread([this, &sidecarPaths] { readAll(sidecarPaths); });
  } catch (const std::system_error&) {
    reader_.reset();  // everything is read in turn
  }
}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  taken_.notify_all();
  thread_.join();
}

void ReadAhead::readAll(const std::vector<std::string>& sidecarPaths) {
  try {
    for (std::size_t image = 0; image < sidecarPaths.size(); ++image) {
      readImage(image, sidecarPaths[image]);
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
    }
  } catch (...) {
    // Out of memory, most likely: the import reads what is missing itself.
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    busy_.reset();
  }
  handed_.notify_all();
}

bool ReadAhead::start(Task task) {
  std::unique_lock<std::mutex> lock(mutex_);
  taken_.wait(lock, [this] { return stopping_ || heldBytes_ < kMostHeld; });
  if (stopping_ || (claimed_ && !(*claimed_ < task))) return false;
  busy_ = task;
  return true;
}

void ReadAhead::readImage(std::size_t image, const std::string& sidecarPath) {
  Item item;
  item.task = Task{image, 0};
  std::vector<std::string> paths;
  if (start(item.task)) {
    try {
      if (const auto text = readSmallFile(sidecarPath, *reader_, kMostSidecarBytes, item.info)) {
        item.sidecar = readSidecar(reinterpret_cast<const char*>(text->data()), text->size());
        item.read = true;
        item.bytes = 4 * text->size();
      }
    } catch (...) {
      item.sidecar.reset();
      item.read = false;
    }
    if (item.read) paths = picturePaths(sidecarPath, item.sidecar->files);
    const bool read = item.read;
    hand(std::move(item));
    if (read) return readPictures(image, paths);
  }
  // The import reads the sidecar itself (it took it on, or it was too large
  // or could not be read here) and tells its pictures once it has them.
  if (const std::optional<std::vector<std::string>> told = picturesToldOf(image)) readPictures(image, *told);
}

void ReadAhead::readPictures(std::size_t image, const std::vector<std::string>& paths) {
  for (std::size_t file = 0; file < paths.size(); ++file) {
    if (paths[file].empty()) continue;
    const Task task{image, file + 1};
    if (!start(task)) continue;
    hand(pictureItem(task, paths[file], *reader_));
  }
}

std::optional<std::vector<std::string>> ReadAhead::picturesToldOf(std::size_t image) {
  std::unique_lock<std::mutex> lock(mutex_);
  taken_.wait(lock, [&] {
    return stopping_ || (toldOf_ && toldOf_->first >= image) || (claimed_ && claimed_->image > image);
  });
  if (stopping_ || !toldOf_ || toldOf_->first != image) return std::nullopt;
  return toldOf_->second;
}

std::vector<std::string> ReadAhead::picturePaths(const std::string& sidecarPath,
                                                 const std::vector<std::string>& files) {
  const std::string folder(folderPart(sidecarPath));
  std::vector<std::string> paths;
  for (const std::string& file : files) paths.push_back(file.empty() ? file : folder + file);
  return paths;
}

ReadAhead::Item ReadAhead::pictureItem(Task task, const std::string& path, platform::FileSystem& fileSystem) {
  Item picture;
  picture.task = task;
  try {
    if (const auto bytes = readSmallFile(path, fileSystem, kMostPictureBytes, picture.info)) {
      picture.picture = decodedPng(path, *bytes, kMostPictureBytes);
      picture.read = true;
      picture.bytes = picture.picture.picture.samples.capacity() + 4 * picture.picture.picture.palette.size();
    }
  } catch (...) {
    picture.read = false;
  }
  if (!picture.read) picture.picture = NamedPicture{};
  return picture;
}

void ReadAhead::hand(Item item) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    busy_.reset();
    heldBytes_ += item.bytes;
    items_.push_back(std::move(item));
  }
  handed_.notify_all();
}

std::optional<ReadAhead::Item> ReadAhead::take(Task task) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<Item> found;
  while (true) {
    // Items come in the order of their tasks.
    while (!items_.empty() && items_.front().task < task) {
      heldBytes_ -= items_.front().bytes;
      items_.pop_front();
    }
    if (!items_.empty() && items_.front().task == task) {
      found = std::move(items_.front());
      heldBytes_ -= found->bytes;
      items_.pop_front();
      break;
    }
    if (finished_ || busy_ != task) {
      // Not begun there (or passed over): done here, and not begun there.
      if (!claimed_ || *claimed_ < task) claimed_ = task;
      break;
    }
    if (const std::optional<Task> next = nextPicture(task)) {
      // While the thread does this one, the import reads the next ones
      // itself, and the thread passes over them.
      claimed_ = next;
      lock.unlock();
      taken_.notify_all();
      stolen_.push_back(pictureItem(*next, givenPaths_[next->part - 1], fileSystem_));
      stolenBytes_ += stolen_.back().bytes;
      lock.lock();
      continue;
    }
    handed_.wait(lock);
  }
  lock.unlock();
  taken_.notify_all();
  return found;
}

std::optional<ReadAhead::Task> ReadAhead::nextPicture(Task task) const {
  if (sidecarGiven_ != task.image || task.part == 0 || stolenBytes_ >= kMostHeld) return std::nullopt;
  const std::size_t after = stolen_.empty() ? task.part : stolen_.back().task.part;
  for (std::size_t part = after + 1; part <= givenPaths_.size(); ++part) {
    if (!givenPaths_[part - 1].empty()) return Task{task.image, part};
  }
  return std::nullopt;
}

void ReadAhead::dropStolenBefore(Task task) {
  while (!stolen_.empty() && stolen_.front().task < task) takeStolen();
}

ReadAhead::Item ReadAhead::takeStolen() {
  Item item = std::move(stolen_.front());
  stolen_.pop_front();
  stolenBytes_ -= item.bytes;
  return item;
}

bool ReadAhead::stillSame(const std::string& path, const platform::FileInfo& info) {
  return sameFile(info, fileSystem_.inspect(path));
}

std::optional<Sidecar> ReadAhead::sidecar(std::size_t image, const std::string& path) {
  sidecarGiven_.reset();
  stolen_.clear();
  stolenBytes_ = 0;
  if (!thread_.joinable()) return std::nullopt;
  std::optional<Item> item = take(Task{image, 0});
  if (!item || !item->read || !stillSame(path, item->info)) return std::nullopt;
  sidecarGiven_ = image;
  givenPaths_ = picturePaths(path, item->sidecar->files);
  return std::move(item->sidecar);
}

void ReadAhead::sidecarReadHere(std::size_t image, const std::string& path, const std::vector<std::string>& files) {
  if (!thread_.joinable()) return;
  sidecarGiven_ = image;
  givenPaths_ = picturePaths(path, files);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    toldOf_.emplace(image, givenPaths_);
  }
  taken_.notify_all();
}

NamedPicture ReadAhead::picture(std::size_t image, std::size_t file, const std::string& path) {
  if (sidecarGiven_ == image) {
    const Task task{image, file + 1};
    dropStolenBefore(task);
    // What the import read ahead itself all lies after the picture it took
    // it on for, so the picture is either the first of those or the thread's.
    const bool readHere = !stolen_.empty() && stolen_.front().task == task;
    std::optional<Item> item = readHere ? takeStolen() : take(task);
    if (item && item->read && stillSame(path, item->info)) return std::move(item->picture);
  }
  return readPng(path, fileSystem_);
}

}  // namespace img
