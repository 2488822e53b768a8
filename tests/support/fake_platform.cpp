/*
 * Implements the in-memory file system and console declared in the header. Most calls normalise a
 * path to a backslash key and pass it through resolve, which follows links, before looking in the
 * node map; createDirectory and addLink use only the normalised key. A file opened for reading
 * becomes a FakeInputFile that copies the contents but keeps references to the fake's fault
 * switches and counters, so the fake must outlive it. Output goes into a FakePendingFile and
 * enters the node map only when commit succeeds, with each step written to the log.
 */
#include "support/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace slftest {
namespace {

// A read-only view of a snapshot of one file's contents, taken when it is opened. Its failure
// switches and counters are references into the owning FakeFileSystem, so a test can change them
// while the file is open.
class FakeInputFile final : public platform::InputFile {
 public:
  FakeInputFile(std::string bytes, const bool& failRead, const std::uint64_t& failReadAt,
                std::function<platform::FileInfo()> inspectNow, std::uint64_t& bytesRead, std::size_t& openInputs,
                std::size_t& mostOpenInputs)
      : bytes_(std::move(bytes)),
        failRead_(failRead),
        failReadAt_(failReadAt),
        inspectNow_(std::move(inspectNow)),
        bytesRead_(bytesRead),
        openInputs_(openInputs) {
    // The count of open inputs rises on construction and falls in the destructor, so
    // mostOpenInputs ends as the largest number open at once.
    mostOpenInputs = std::max(mostOpenInputs, ++openInputs_);
  }
  ~FakeInputFile() override {
    if (openInputs_ > 0) --openInputs_;  // a test may have started afresh meanwhile
  }
  FakeInputFile(const FakeInputFile&) = delete;
  FakeInputFile& operator=(const FakeInputFile&) = delete;
  std::uint64_t size() const override { return bytes_.size(); }
  platform::FileInfo inspect() const override { return inspectNow_(); }
  // Any offset is accepted, even one past the end; a later read of one byte or more there delivers
  // nothing and reports EndOfFile.
  bool seek(std::uint64_t offset) override {
    position_ = offset;
    return true;
  }
  platform::ReadStatus read(void* buffer, std::size_t count) override {
    // A read fails when failReadAt lies in [position, position + count): at position 10, a read of
    // 4 bytes fails for failReadAt 12 (12 - 10 = 2 < 4) but not for 14.
    if (failRead_ || (failReadAt_ >= position_ && failReadAt_ - position_ < count)) return platform::ReadStatus::Error;
    // Example: with 10 bytes at position 8 and count 4, available is 2, so two bytes are copied,
    // position becomes 10 and EndOfFile is returned. A request of 0 bytes returns Complete.
    const std::uint64_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const std::size_t delivered = available < count ? static_cast<std::size_t>(available) : count;
    if (delivered > 0) std::memcpy(buffer, bytes_.data() + position_, delivered);
    position_ += delivered;
    bytesRead_ += delivered;
    return delivered == count ? platform::ReadStatus::Complete : platform::ReadStatus::EndOfFile;
  }

 private:
  std::string bytes_;
  const bool& failRead_;
  const std::uint64_t& failReadAt_;
  std::function<platform::FileInfo()> inspectNow_;  // what the file's node is now
  std::uint64_t& bytesRead_;
  std::size_t& openInputs_;
  std::uint64_t position_ = 0;
};

}  // namespace

// Collects the bytes of one output file in memory and gives them to the file system only on a
// successful commit.
class FakePendingFile final : public platform::PendingFile {
 public:
  FakePendingFile(FakeFileSystem& fileSystem, std::string finalPath, platform::Placement placement)
      : fileSystem_(fileSystem), finalPath_(std::move(finalPath)), placement_(placement) {}
  // Any object dropped without commit leaves a "discard" line. After commit is called it leaves
  // none, even if the commit failed.
  ~FakePendingFile() override {
    if (!finished_) fileSystem_.log.push_back("discard " + finalPath_);
  }
  FakePendingFile(const FakePendingFile&) = delete;
  FakePendingFile& operator=(const FakePendingFile&) = delete;

  bool write(const void* data, std::size_t count) override {
    fileSystem_.log.push_back("write " + finalPath_ + " " + std::to_string(count));
    if (fileSystem_.failWrite) return false;
    contents_.append(static_cast<const char*>(data), count);
    return true;
  }
  // The range must arrive whole. A short read gives SourceEnded and a read error gives
  // SourceFailed, both with nothing appended. failWrite is checked only after a good read, so a
  // source error takes precedence over a write failure.
  platform::CopyStatus copyFrom(platform::InputFile& source, std::uint64_t offset, std::uint64_t count) override {
    fileSystem_.log.push_back("copy " + finalPath_ + " " + std::to_string(count));
    if (!source.seek(offset)) return platform::CopyStatus::SourceEnded;
    std::string bytes(static_cast<std::size_t>(count), '\0');
    switch (source.read(bytes.data(), bytes.size())) {
      case platform::ReadStatus::Complete:
        break;
      case platform::ReadStatus::EndOfFile:
        return platform::CopyStatus::SourceEnded;
      case platform::ReadStatus::Error:
        return platform::CopyStatus::SourceFailed;
    }
    if (fileSystem_.failWrite) return platform::CopyStatus::WriteFailed;
    contents_ += bytes;
    return platform::CopyStatus::Complete;
  }
  platform::CommitStatus commit() override {
    fileSystem_.log.push_back("commit " + finalPath_);
    // Set before the failure checks, so a failed commit still counts as finished for the
    // destructor.
    finished_ = true;
    if (fileSystem_.failClose) return platform::CommitStatus::WriteFailed;
    // A new file is refused at commit if something has appeared at its path since creation; a
    // replacement overwrites.
    const bool taken = placement_ == platform::Placement::NewFile && fileSystem_.exists(finalPath_);
    if (fileSystem_.failCommit || taken) return platform::CommitStatus::NotPlaced;
    // Goes through store, so the committed file gets a fresh id and a different identity from the
    // node it replaces.
    fileSystem_.addFile(finalPath_, contents_);
    return platform::CommitStatus::Done;
  }

 private:
  FakeFileSystem& fileSystem_;
  std::string finalPath_;
  platform::Placement placement_;
  std::string contents_;
  bool finished_ = false;
};

// Turns every '/' into '\' and drops trailing separators, keeping at least one character: "C:/a/"
// becomes "C:\a", and "/" stays "\".
std::string FakeFileSystem::normalise(const std::string& path) {
  std::string key(path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  while (key.size() > 1 && key.back() == '\\') key.pop_back();
  return key;
}

// Each stored node gets the next id. Storing through a link writes at the link's target; when the
// links form a circle, the normalised path is used as the key instead.
void FakeFileSystem::store(const std::string& path, Node node) {
  node.id = nextId_++;
  const std::string key = resolve(path);
  nodes_[key.empty() ? normalise(path) : key] = std::move(node);
}

void FakeFileSystem::addFile(const std::string& path, std::string contents) {
  store(path, Node{platform::PathKind::RegularFile, std::move(contents)});
}

void FakeFileSystem::addDirectory(const std::string& path) { store(path, Node{platform::PathKind::Directory, {}}); }

void FakeFileSystem::addOther(const std::string& path) { store(path, Node{platform::PathKind::Other, {}}); }

void FakeFileSystem::addLink(const std::string& path, const std::string& target) {
  links_[normalise(path)] = target;
}

// Uses at, so a path that leads to no node throws std::out_of_range.
void FakeFileSystem::setModified(const std::string& path, std::uint64_t modified) {
  nodes_.at(resolve(path)).modified = modified;
}

// Each hop tries the key's prefixes shortest first, ending at a separator or at the end of the
// key, and replaces the first one that is a link with the link's normalised target. Example: a
// link "C:\l" to "D:/x" turns "C:/l/f" into "D:\x\f", and the next hop finds no link.
std::string FakeFileSystem::resolve(const std::string& path) const {
  std::string key = normalise(path);
  for (int hops = 0; hops < 40; ++hops) {
    bool followed = false;
    for (std::size_t end = 1; end <= key.size() && !followed; ++end) {
      if (end < key.size() && key[end] != '\\') continue;
      const auto link = links_.find(key.substr(0, end));
      if (link == links_.end()) continue;
      key = normalise(link->second) + key.substr(end);
      followed = true;
    }
    if (!followed) return key;
  }
  // Still following links after 40 hops is taken as a circle.
  return std::string();
}

bool FakeFileSystem::exists(const std::string& path) const { return nodes_.count(resolve(path)) != 0; }

std::string FakeFileSystem::contents(const std::string& path) const {
  const auto found = nodes_.find(resolve(path));
  return found == nodes_.end() ? std::string() : found->second.contents;
}

// Keys come in the map's sorted order; links are not included.
std::vector<std::string> FakeFileSystem::paths() const {
  std::vector<std::string> result;
  for (const auto& node : nodes_) result.push_back(node.first);
  return result;
}

std::vector<std::string> FakeFileSystem::walkLog() const {
  std::vector<std::string> result;
  for (const std::string& line : log) {
    if (line.rfind("status ", 0) == 0 || line.rfind("mkdir ", 0) == 0) result.push_back(line);
  }
  return result;
}

// The copy takes every node, link, switch, counter and log line as they are now. Files it opens
// count against its own counters. It does not offer a further copy.
std::unique_ptr<platform::FileSystem> FakeFileSystem::readerForAnotherThread() {
  if (!offersReaderForAnotherThread) return nullptr;
  auto reader = std::make_unique<FakeFileSystem>(*this);
  reader->offersReaderForAnotherThread = false;
  reader->whenOpened_ = threadReaderOpens;
  return reader;
}

// The hook runs first, so a test can hold this call before anything is looked up.
std::unique_ptr<platform::InputFile> FakeFileSystem::openForReading(const std::string& path) {
  if (whenOpened_) whenOpened_(path);
  // contentsWhenOpened and modifiedWhenOpened are looked up by the path as given, not by its
  // normalised form.
  const auto changed = contentsWhenOpened.find(path);
  if (changed != contentsWhenOpened.end()) nodes_[resolve(path)].contents = changed->second;
  const auto found = nodes_.find(resolve(path));
  if (failOpenForReading || found == nodes_.end() || found->second.kind != platform::PathKind::RegularFile) {
    return nullptr;
  }
  auto input = std::make_unique<FakeInputFile>(found->second.contents, failRead, failReadAt,
                                               [this, path] { return inspect(path); }, bytesRead, openInputs,
                                               mostOpenInputs);
  // Applied after the input exists, so the open file's inspect already sees the new time while its
  // bytes stay as they were read at open.
  const auto written = modifiedWhenOpened.find(path);
  if (written != modifiedWhenOpened.end()) found->second.modified = written->second;
  return input;
}

platform::PathKind FakeFileSystem::status(const std::string& path) {
  log.push_back("status " + path);
  const auto found = nodes_.find(resolve(path));
  return found == nodes_.end() ? platform::PathKind::Missing : found->second.kind;
}

// Paths are not resolved through links here. failCreateDirectory matches the path as given, and a
// node of any kind already at the key makes this fail.
bool FakeFileSystem::createDirectory(const std::string& path) {
  log.push_back("mkdir " + path);
  const std::string key = normalise(path);
  if (failCreateDirectory.count(path) != 0 || nodes_.count(key) != 0) return false;
  const std::size_t separator = key.rfind('\\');
  if (separator != std::string::npos && separator > 0) {
    const std::string parent = key.substr(0, separator);
    // A parent like "C:" counts as an existing drive root; any other parent must be a directory
    // node. Example: "C:\a\b" needs "C:\a", while "C:\a" needs nothing.
    const bool driveRoot = parent.size() == 2 && parent[1] == ':';
    const auto found = nodes_.find(parent);
    if (!driveRoot && (found == nodes_.end() || found->second.kind != platform::PathKind::Directory)) {
      return false;
    }
  }
  nodes_[key] = Node{platform::PathKind::Directory, {}};
  return true;
}

std::unique_ptr<platform::PendingFile> FakeFileSystem::createOutputFile(const std::string& finalPath,
                                                                        platform::Placement placement,
                                                                        std::uint64_t,
                                                                        platform::InPlaceRewrite inPlace) {
  const bool replacing = placement == platform::Placement::Replacement;
  log.push_back((replacing ? "replace " : "create ") + finalPath);
  if (failCreateFile) return nullptr;
  // The size argument is ignored. With folderRefusesNewFiles set, only a replacement that allows
  // rewriting in place gets a file.
  if (folderRefusesNewFiles && (!replacing || inPlace == platform::InPlaceRewrite::Never)) return nullptr;
  return std::make_unique<FakePendingFile>(*this, finalPath, placement);
}

// Returns the path as given both when no link changes it and when the links form a circle.
std::string FakeFileSystem::resolveLinks(const std::string& path) {
  const std::string key = resolve(path);
  return key.empty() || key == normalise(path) ? path : key;
}

platform::FileInfo FakeFileSystem::inspect(const std::string& path) {
  const auto found = nodes_.find(resolve(path));
  if (found == nodes_.end()) return platform::FileInfo{};
  platform::FileInfo info;
  info.kind = found->second.kind;
  info.size = found->second.kind == platform::PathKind::RegularFile ? found->second.contents.size() : 0;
  info.modified = found->second.modified;
  // The volume part is always 1, so two nodes differ in identity only by id.
  info.identity = {1, found->second.id};
  return info;
}

bool FakeFileSystem::listDirectory(const std::string& path, std::vector<platform::DirectoryEntry>& entries) {
  log.push_back("list " + path);
  entries.clear();
  const std::string key = resolve(path);
  const auto folder = nodes_.find(key);
  // failList matches the path as given. The folder itself is looked up after links are followed,
  // so listing a link lists its target's children.
  if (failList.count(path) != 0 || folder == nodes_.end() || folder->second.kind != platform::PathKind::Directory) {
    return false;
  }
  // The names of nodes and links directly below the folder, once each.
  const std::string prefix = key + "\\";
  std::set<std::string> names;
  // Takes names exactly one level below the folder; links count as entries too. The set removes
  // duplicates and sorts the names.
  const auto collect = [&](const std::string& below) {
    if (below.rfind(prefix, 0) == 0 && below.find('\\', prefix.size()) == std::string::npos) {
      names.insert(below.substr(prefix.size()));
    }
  };
  for (const auto& node : nodes_) collect(node.first);
  for (const auto& link : links_) collect(link.first);
  // Each entry is inspected by its path through the folder, so an entry that is a link reports its
  // target's details, or empty details when the target is missing.
  for (const std::string& name : names) entries.push_back({name, inspect(path + "/" + name)});
  if (listInReverse) std::reverse(entries.begin(), entries.end());
  return true;
}

// For a path in lockedByOthers, the result carries that outcome and no lock object.
platform::LockResult FakeFileSystem::lockFile(const std::string& path) {
  platform::LockResult result;
  result.lockPath = path + ".lock";
  const auto found = lockedByOthers.find(path);
  if (found != lockedByOthers.end()) {
    result.outcome = found->second;
    return result;
  }
  result.outcome = platform::LockOutcome::Locked;
  result.lock = std::make_unique<platform::FileLock>();
  return result;
}

std::optional<std::string> FakeFileSystem::absolutePath(const std::string& path) {
  const auto found = absolutePaths.find(path);
  if (found == absolutePaths.end()) return std::nullopt;
  return found->second;
}

// When outFails is set, the text is dropped from both out and combined, and only lostOut records
// it.
void FakeConsole::writeOut(std::string_view text) {
  if (outFails) {
    lostOut = true;
    return;
  }
  out.append(text);
  combined.append(text);
}

void FakeConsole::flushOut() { flushedOut = out.size(); }

bool FakeConsole::outputLost() { return lostOut; }

// Standard output is counted as flushed before error text is added, so earlier output counts as
// visible.
void FakeConsole::writeErr(std::string_view text) {
  flushOut();
  err.append(text);
  combined.append(text);
}

// flushedOut is recorded even when no keys are left and -1 is returned.
int FakeConsole::readKey() {
  visibleAtKeyRead.push_back(flushedOut);
  if (keys.empty()) return -1;
  const int key = keys.front();
  keys.pop_front();
  return key;
}

}  // namespace slftest
