// The walk below the folder to be packed. Folders are visited breadth first
// from a list that also records each one's parent, so a folder loop is found
// by following the parents back to the root, and deep trees cost no stack.
// Each folder is visited once: a second path to it (through a link) is
// refused, since links to folders that form no loop could otherwise make the
// walk grow exponentially with the depth.
#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "arcpack/pack.h"

namespace pack {
namespace {

struct Folder {
  std::string path;                 // as handed to the file system
  std::string storedPrefix;         // "" or the stored names' folder part, ending in a backslash
  platform::FileIdentity identity;  // to recognise it when a link leads back to it
  std::size_t parent;               // index in the list; kNoParent for the root
};

constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
constexpr std::size_t kMaxStoredName = slf::kTextFieldSize - 1;

std::string joinPath(const std::string& folder, const std::string& name) {
  const bool endsInSeparator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  return endsInSeparator ? folder + name : folder + '/' + name;
}

bool isOnPathToRoot(const std::vector<Folder>& folders, std::size_t from, const platform::FileIdentity& identity) {
  for (std::size_t at = from; at != kNoParent; at = folders[at].parent) {
    if (folders[at].identity == identity) return true;
  }
  return false;
}

using IdentityKey = std::pair<std::uint64_t, std::uint64_t>;
IdentityKey keyOf(const platform::FileIdentity& identity) { return {identity.volume, identity.file}; }

class Walk {
 public:
  Walk(platform::FileSystem& fileSystem, const std::vector<platform::FileIdentity>& skip,
       const std::vector<std::string>& excludes)
      : fileSystem_(fileSystem), skip_(skip), excludes_(excludes) {}

  std::vector<SourceFile> run(const std::string& root) {
    const platform::FileInfo info = fileSystem_.inspect(root);
    if (info.kind == platform::PathKind::Missing) failNaming("No such folder '", root);
    if (info.kind != platform::PathKind::Directory) failNaming("Not a folder '", root);
    addFolder({root, std::string(), info.identity, kNoParent});
    for (std::size_t next = 0; next < folders_.size(); ++next) visitFolder(next);
    return std::move(files_);
  }

 private:
  void visitFolder(std::size_t index) {
    const std::string path = folders_[index].path;
    const std::string prefix = folders_[index].storedPrefix;
    if (!takeListedAhead(index) && !fileSystem_.listDirectory(path, entries_)) failNaming("Can't read folder '", path);
    for (platform::DirectoryEntry& entry : entries_) {
      if (isExcluded(excludes_, prefix, entry.name)) continue;
      const std::string entryPath = joinPath(path, entry.name);
      if (entry.name.find('\\') != std::string::npos) failNaming("Backslash in a file name '", entryPath);
      switch (entry.info.kind) {
        case platform::PathKind::Directory:
          if (isOnPathToRoot(folders_, index, entry.info.identity)) failNaming("Folder loop at '", entryPath);
          addFolder({entryPath, prefix + entry.name + '\\', entry.info.identity, index});
          break;
        case platform::PathKind::RegularFile:
          addFile(entryPath, prefix + entry.name, entry.info);
          break;
        case platform::PathKind::Missing:
        case platform::PathKind::Other:
          failNaming("Not a regular file or folder '", entryPath);
      }
    }
  }

  void addFolder(Folder folder) {
    const auto [seen, added] = visited_.emplace(keyOf(folder.identity), folders_.size());
    if (!added) {
      throw PackError{"Folder reached by two paths '" + folders_[seen->second].path + "' and '" + folder.path +
                      "'"};
    }
    folders_.push_back(std::move(folder));
    listAhead(folders_.size() - 1);
  }

  // The folders after the first are listed ahead, on the other processor,
  // while the walk goes through the ones before them.
  void listAhead(std::size_t index) {
    if (index == 0) return;
    if (index == 1) {
      ahead_ = fileSystem_.listAhead();
      firstListedAhead_ = index;
    }
    if (ahead_) ahead_->add(folders_[index].path);
  }

  bool takeListedAhead(std::size_t index) {
    return ahead_ && index >= firstListedAhead_ && ahead_->take(index - firstListedAhead_, entries_);
  }

  void addFile(const std::string& path, std::string storedName, const platform::FileInfo& info) {
    if (std::find(skip_.begin(), skip_.end(), info.identity) != skip_.end()) return;
    if (storedName.size() > kMaxStoredName) failNaming("Name longer than 255 bytes '", storedName);
    if (!slf::staysInside(storedName, slf::nameRulesOf(fileSystem_))) failNaming("Unsafe name '", storedName);
    SourceFile file;
    static_cast<FoundFile&>(file) = {path, info.size, info.modified, info.identity};
    file.storedName = std::move(storedName);
    files_.push_back(std::move(file));
  }

  platform::FileSystem& fileSystem_;
  const std::vector<platform::FileIdentity>& skip_;
  const std::vector<std::string>& excludes_;
  std::vector<Folder> folders_;
  std::map<IdentityKey, std::size_t> visited_;  // folder identity -> its index in folders_
  std::vector<SourceFile> files_;
  std::vector<platform::DirectoryEntry> entries_;
  std::unique_ptr<platform::ListAhead> ahead_;
  std::size_t firstListedAhead_ = 0;
};

}  // namespace

std::vector<SourceFile> collectFiles(Run& run, const std::string& folder,
                                     const std::vector<platform::FileIdentity>& skip,
                                     const std::vector<std::string>& excludes) {
  return Walk(run.fileSystem, skip, excludes).run(folder);
}

}  // namespace pack
