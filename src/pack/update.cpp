// --update: the folder's files merged with the members of the archive they
// update. Carried-over members stay where they are in the old archive until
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

}  // namespace

std::vector<SourceFile> mergeWithArchive(const slf::Reader& archive, std::vector<SourceFile> files,
                                         const platform::FileSystem& fileSystem) {
  sortForLookup(files);
  for (SourceFile& file : files) file.change = Change::Added;
  const std::shared_ptr<platform::InputFile>& input = archive.sharedInput();
  std::vector<SourceFile> kept;
  for (const slf::SLFEntry& entry : archive.entries()) {
    if (slf::entryState(entry) != slf::kEntryInUse) continue;
    const std::string_view name = slf::fieldText(entry.name);
    const auto replacement = findUnderFold(files, name);
    if (replacement != files.end()) {
      replacement->change = Change::Replaced;
      continue;
    }
    // A kept member passes the rules a walked file passes.
    if (name.size() == slf::kTextFieldSize) slf::failNaming("Name longer than 255 bytes '", name);
    if (!slf::staysInside(name, fileSystem)) slf::failNaming("Unsafe name '", name);
    if (!insideArchive(entry, archive.fileSize())) slf::failNaming("Unexpected end of file in '", archive.path());
    const std::uint64_t offset = entry.length > 0 ? static_cast<std::uint64_t>(entry.offset) : 0;
    SourceFile member;
    member.storedName = name;
    member.path = archive.path();
    member.size = static_cast<std::uint64_t>(entry.length);
    member.keptTime = slf::entryModified(entry);
    member.source = slf::MemberSource{input, offset};
    member.change = Change::Kept;
    kept.push_back(std::move(member));
  }
  files.insert(files.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  return files;
}

}  // namespace pack
