// --update: the folder's files merged with the members of the archive they
// update, less the members that --remove drops. Carried-over members stay where they are in the old archive until
// the writer copies them, range by range, with the same streamed copy as
// every other member.
#include <algorithm>
#include <iterator>

#include "pack/pack.h"

namespace pack {
namespace {

// Where a file of the sorted `files` with this name under the fold would be.
std::vector<SourceFile>::iterator findUnderFold(std::vector<SourceFile>& files, std::string_view name) {
  const auto found = std::lower_bound(
      files.begin(), files.end(), name,
      [](const SourceFile& file, std::string_view key) { return slf::compareLookupOrder(file.storedName, key) < 0; });
  return found != files.end() && slf::compareLookupOrder(found->storedName, name) == 0 ? found : files.end();
}

// True when a member's data lies inside the archive; an empty member has none.
bool insideArchive(const slf::SLFEntry& entry, std::uint64_t archiveSize) {
  if (entry.length == 0) return true;
  if (entry.length < 0 || entry.offset < 0) return false;
  return static_cast<std::uint64_t>(entry.offset) + static_cast<std::uint64_t>(entry.length) <= archiveSize;
}

// Where a member's bytes begin; an empty member has none to read.
std::uint64_t memberOffset(const slf::SLFEntry& entry) {
  return entry.length > 0 ? static_cast<std::uint64_t>(entry.offset) : 0;
}

// A member in use carried over from the archive, with its record time.
// It passes the rules a walked file passes.
SourceFile carriedOver(const slf::ArchiveFile& archive, const std::shared_ptr<slf::ByteSource>& archiveBytes,
                       const slf::SLFEntry& entry, Change change, const platform::FileSystem& fileSystem) {
  const std::string_view name = slf::fieldText(entry.name);
  if (name.size() == slf::kTextFieldSize) failNaming("Name longer than 255 bytes '", name);
  if (!slf::staysInside(name, slf::nameRulesOf(fileSystem))) failNaming("Unsafe name '", name);
  if (!insideArchive(entry, archive.fileSize())) failNaming("Unexpected end of file in '", archive.path());
  SourceFile member;
  member.storedName = name;
  member.path = archive.path();
  member.size = static_cast<std::uint64_t>(entry.length);
  member.keptTime = slf::entryModified(entry);
  member.archive = archiveBytes;
  member.offset = memberOffset(entry);
  member.change = change;
  return member;
}

}  // namespace

Merge mergeWithArchive(slf::ArchiveFile& archive, std::vector<SourceFile> files, const std::vector<std::string>& removes,
                       platform::FileSystem& fileSystem) {
  sortForLookup(files);
  // The members in use that each file would replace, by the file's index.
  std::vector<std::vector<const slf::SLFEntry*>> replaced(files.size());
  Merge merge;
  std::vector<SourceFile>& result = merge.members;
  std::vector<bool> patternUsed(removes.size(), false);
  const std::shared_ptr<slf::ByteSource> archiveBytes = std::make_shared<OpenFileSource>(archive.sharedInput());
  for (const slf::SLFEntry& entry : archive.entries()) {
    if (slf::entryState(entry) != slf::kEntryInUse) continue;
    const std::string_view name = slf::fieldText(entry.name);
    bool removed = false;
    for (std::size_t i = 0; i < removes.size(); ++i) {
      if (matchesWithSlashes(removes[i], name)) removed = patternUsed[i] = true;
    }
    if (removed) {
      merge.removed.emplace_back(name);
      continue;
    }
    const auto file = findUnderFold(files, name);
    if (file != files.end()) {
      replaced[static_cast<std::size_t>(file - files.begin())].push_back(&entry);
    } else {
      result.push_back(carriedOver(archive, archiveBytes, entry, Change::Kept, fileSystem));
    }
  }
  for (std::size_t i = 0; i < removes.size(); ++i) {
    if (!patternUsed[i]) {
      throw PackError{"No member of '" + archive.path() + "' matches --remove '" + removes[i] + "'",
                      "Nothing was changed."};
    }
  }
  // A file that holds exactly the bytes of the one member it would replace
  // leaves that member as it is, time included.
  ByteComparer comparer(fileSystem);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SourceFile& file = files[i];
    const std::vector<const slf::SLFEntry*>& members = replaced[i];
    if (members.size() == 1 && insideArchive(*members[0], archive.fileSize()) &&
        comparer.sameBytes(file, archive.input(), archive.path(), memberOffset(*members[0]),
                           static_cast<std::uint64_t>(members[0]->length))) {
      result.push_back(carriedOver(archive, archiveBytes, *members[0], Change::Unchanged, fileSystem));
      continue;
    }
    file.change = members.empty() ? Change::Added : Change::Replaced;
    result.push_back(std::move(file));
  }
  return merge;
}

}  // namespace pack
