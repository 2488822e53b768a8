// Writing the archive: the files are sorted into lookup order, laid out and
// judged by the game-ready gate before the output file exists, so every
// refusal leaves nothing behind; then slf::Writer streams the archive.
#include <algorithm>
#include <new>
#include <string_view>

#include "common/program.h"
#include "pack/pack.h"
#include "platform/terminal_text.h"

namespace pack {
namespace {

// Where the archive goes and what of an existing one must be kept out of it.
// An archive given as a link is replaced where the link leads, so the link
// stays a link.
struct Destination {
  platform::Placement placement = platform::Placement::NewFile;
  std::optional<platform::FileIdentity> existing;
  std::string outputPath;
};

Destination examineDestination(const PackRequest& request, platform::FileSystem& fileSystem) {
  const platform::FileInfo info = fileSystem.inspect(request.archivePath);
  switch (info.kind) {
    case platform::PathKind::Missing:
      if (request.existing == ExistingArchive::Update) slf::failNaming("Can't open file '", request.archivePath);
      return Destination{platform::Placement::NewFile, std::nullopt, request.archivePath};
    case platform::PathKind::RegularFile:
      if (request.existing == ExistingArchive::Refuse) {
        throw slf::SLFError{"Archive already exists '" + request.archivePath + "'",
                            "Use -f to replace it, or --update to add the folder's files to it."};
      }
      return Destination{platform::Placement::Replacement, info.identity, fileSystem.resolveLinks(request.archivePath)};
    case platform::PathKind::Directory:
    case platform::PathKind::Other:
      break;
  }
  slf::failNaming("Can't create archive '", request.archivePath);
}

// The records as they will be written, for the rules to judge.
std::vector<slf::RecordFacts> recordsOf(const std::vector<slf::Member>& members,
                                        const std::vector<std::uint32_t>& offsets) {
  std::vector<slf::RecordFacts> records(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    records[i].name = members[i].storedName;
    records[i].offset = offsets[i];
    records[i].length = static_cast<std::int64_t>(members[i].size);
  }
  return records;
}

// A time kept from an archive, else SOURCE_DATE_EPOCH, else the file's own.
std::uint64_t recordTime(const SourceFile& file, const PackRequest& request) {
  if (file.keptTime) return *file.keptTime;
  return request.fixedTime ? *request.fixedTime : file.modified;
}

// What -v prints before a member's bytes are copied.
void announce(Change change, const std::string& storedName, platform::Console& console) {
  const char* what = "";
  switch (change) {
    case Change::Kept:
      return;
    case Change::Packed:
      break;
    case Change::Added:
      what = "added ";
      break;
    case Change::Replaced:
      what = "replaced ";
      break;
  }
  console.writeOut(platform::terminalSafe(what + storedName, console.outDisplay()) + "\n");
}

}  // namespace

void sortForLookup(std::vector<SourceFile>& files) {
  // Names equal under the fold are ordered by their bytes, so that the
  // report on them is the same whatever order the walk found.
  std::sort(files.begin(), files.end(), [](const SourceFile& left, const SourceFile& right) {
    const int order = slf::compareLookupOrder(left.storedName, right.storedName);
    return order != 0 ? order < 0 : left.storedName < right.storedName;
  });
}

void writeArchive(const PackRequest& request, std::vector<SourceFile> files, platform::Placement placement,
                  const std::string& outputPath, platform::FileSystem& fileSystem, platform::Console& console) {
  sortForLookup(files);
  std::vector<Change> changes;
  std::vector<slf::Member> members;
  changes.reserve(files.size());
  members.reserve(files.size());
  for (SourceFile& file : files) {
    file.recordTime = recordTime(file, request);
    changes.push_back(file.change);
    members.push_back(std::move(file));
  }
  files.clear();
  const slf::Layout layout = slf::layOut(members, request.archivePath);
  const slf::SLFHeader header = slf::makeHeader(request.libraryName, request.basePath, members);
  refuseUnlessGameReady(request.archivePath, header, recordsOf(members, layout.offsets), layout.archiveSize,
                        fileSystem, console);
  const std::size_t count = members.size();
  slf::BeforeMember beforeMember;
  if (request.progress == Progress::ListNames) {
    beforeMember = [&](std::size_t i, const slf::Member& member) { announce(changes[i], member.storedName, console); };
  }
  slf::Writer(fileSystem, request.archivePath)
      .write(header, std::move(members), layout, placement, outputPath, beforeMember);
  if (request.progress == Progress::ListNames) {
    const std::string summary = counted(count, " file, ", " files, ") + std::to_string(layout.archiveSize) +
                                " bytes written to '" + request.archivePath + "'";
    console.writeOut(platform::terminalSafe(summary, console.outDisplay()) + "\n");
  }
}

// An archive that this run may replace (-f, --update) is locked for the
// whole run, before it is read: a second run that would replace it refuses,
// so that no run reports success for an archive that another then replaces
// without its files.
std::unique_ptr<platform::FileLock> lockExistingArchive(const PackRequest& request,
                                                        platform::FileSystem& fileSystem) {
  if (request.existing == ExistingArchive::Refuse) return nullptr;
  std::unique_ptr<platform::FileLock> lock = fileSystem.lockFile(request.archivePath);
  if (!lock) {
    throw slf::SLFError{"Archive in use by another run of arcpack '" + request.archivePath + "'",
                        "Run again when the other one has finished."};
  }
  return lock;
}

void packFolder(const PackRequest& request, platform::FileSystem& fileSystem, platform::Console& console) {
  try {
    const std::unique_ptr<platform::FileLock> lock = lockExistingArchive(request, fileSystem);
    // An update loads the archive before anything else: what cannot be read
    // is not updated.
    std::optional<slf::Reader> old;
    if (request.existing == ExistingArchive::Update) old.emplace(request.archivePath, fileSystem);
    const Destination destination = examineDestination(request, fileSystem);
    std::vector<SourceFile> files = collectFiles(fileSystem, request.folder, destination.existing, request.excludes);
    if (request.model) keepModelTimes(*request.model, files, fileSystem);
    if (!old) {
      return writeArchive(request, std::move(files), destination.placement, destination.outputPath, fileSystem,
                          console);
    }

    PackRequest update = request;
    update.libraryName = slf::fieldText(old->header().libraryName);
    update.basePath = slf::fieldText(old->header().basePath);
    files = mergeWithArchive(*old, std::move(files));
    old.reset();
    writeArchive(update, std::move(files), destination.placement, destination.outputPath, fileSystem, console);
  } catch (const std::bad_alloc&) {
    throw slf::SLFError{std::string(common::kOutOfMemory)};
  }
}

}  // namespace pack
