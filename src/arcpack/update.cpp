// --update: the folder's files merged with the members of the archive they
// update, less the members that --remove drops, as slf::planUpdate decides
// it. Carried-over members stay where they are in the old archive until the
// writer copies them, range by range, with the same streamed copy as every
// other member.
#include <algorithm>
#include <iterator>

#include "arcpack/pack.h"
#include "slf/update_plan.h"

namespace pack {
namespace {

// A member in use carried over from the archive, with its record time.
// It passes the rules a walked file passes.
SourceFile carriedOver(const slf::ArchiveFile& archive, const std::shared_ptr<slf::ByteSource>& archiveBytes,
                       const slf::SLFEntry& entry, Change change, const platform::FileSystem& fileSystem) {
  slf::refuseUnlessCarriable(entry, archive.fileSize(), archive.path(), slf::nameRulesOf(fileSystem));
  SourceFile member;
  member.storedName = slf::fieldText(entry.name);
  member.path = archive.path();
  member.size = static_cast<std::uint64_t>(entry.length);
  member.keptTime = slf::entryModified(entry);
  member.archive = archiveBytes;
  member.offset = slf::dataOffset(entry);
  member.change = change;
  return member;
}

}  // namespace

Merge mergeWithArchive(Run& run, slf::ArchiveFile& archive, std::vector<SourceFile> files,
                       const std::vector<std::string>& removes) {
  sortForLookup(files);
  std::vector<std::string_view> names;
  names.reserve(files.size());
  for (const SourceFile& file : files) names.push_back(file.storedName);
  std::vector<bool> patternUsed(removes.size(), false);
  const auto removed = [&](std::string_view name) {
    bool matched = false;
    for (std::size_t i = 0; i < removes.size(); ++i) {
      if (matchesWithSlashes(removes[i], name)) matched = patternUsed[i] = true;
    }
    return matched;
  };
  const std::vector<slf::SLFEntry>& entries = archive.entries();
  const slf::UpdatePlan plan =
      slf::planUpdate(entries, archive.fileSize(), archive.path(), names, removed, slf::nameRulesOf(run.fileSystem));
  Merge merge;
  for (const std::size_t record : plan.removed) merge.removed.emplace_back(slf::fieldText(entries[record].name));
  std::vector<SourceFile>& result = merge.members;
  const std::shared_ptr<slf::ByteSource> archiveBytes = std::make_shared<OpenFileSource>(archive.sharedInput());
  for (const std::size_t record : plan.kept) {
    result.push_back(carriedOver(archive, archiveBytes, entries[record], Change::Kept, run.fileSystem));
  }
  for (std::size_t i = 0; i < removes.size(); ++i) {
    if (!patternUsed[i]) {
      throw PackError{"No member of '" + archive.path() + "' matches --remove '" + removes[i] + "'",
                      "Nothing was changed."};
    }
  }
  // A file that holds exactly the bytes of the one member it would replace
  // leaves that member as it is, time included.
  ByteComparer comparer(run.fileSystem);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SourceFile& file = files[i];
    const std::vector<std::size_t>& members = plan.replaced[i];
    if (members.size() == 1) {
      const slf::SLFEntry& entry = entries[members[0]];
      if (slf::dataInsideArchive(entry, archive.fileSize()) &&
          comparer.sameBytes(file, archive.input(), archive.path(), slf::dataOffset(entry),
                             static_cast<std::uint64_t>(entry.length))) {
        result.push_back(carriedOver(archive, archiveBytes, entry, Change::Unchanged, run.fileSystem));
        continue;
      }
    }
    file.change = members.empty() ? Change::Added : Change::Replaced;
    result.push_back(std::move(file));
  }
  return merge;
}

}  // namespace pack
