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
    case Change::Unchanged:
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

// The line -v ends with: "6 files, 7696 bytes written to 'faces.slf'",
// after an update preceded by what happened to the folder's files
// ("1 added, 1 replaced, 4 unchanged; ").
std::string summaryLine(const std::vector<Change>& changes, bool updating, std::uint64_t archiveSize,
                        const std::string& archivePath) {
  std::string line;
  if (updating) {
    const auto number = [&](Change change) {
      return std::to_string(std::count(changes.begin(), changes.end(), change));
    };
    line = number(Change::Added) + " added, " + number(Change::Replaced) + " replaced, " +
           number(Change::Unchanged) + " unchanged; ";
  }
  return line + counted(changes.size(), " file, ", " files, ") + std::to_string(archiveSize) +
         " bytes written to '" + archivePath + "'";
}

// The fields neither loader reads, after the in-use count: sort marker,
// version, subdirectory flag and the zeros after them.
void keepUnreadFields(slf::SLFHeader& header, const slf::SLFHeader& kept) {
  constexpr std::size_t kInUseCountSize = 4;
  std::copy(std::begin(kept.reserved) + kInUseCountSize, std::end(kept.reserved),
            std::begin(header.reserved) + kInUseCountSize);
}

bool endsInIgnoringCase(const std::string& name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (slf::foldAscii(name[name.size() - suffix.size() + i]) != suffix[i]) return false;
  }
  return true;
}

void warn(const std::string& text, platform::Console& console) {
  console.writeErr("arcpack: warning: " + platform::terminalSafe(text, console.errDisplay()) + "\n");
}

// The old archive's header, or nothing when the file there is no archive.
std::optional<slf::SLFHeader> headerAt(const std::string& archivePath, platform::FileSystem& fileSystem) {
  try {
    const std::unique_ptr<platform::InputFile> input = slf::openArchive(archivePath, fileSystem);
    return slf::readHeader(*input, archivePath);
  } catch (const slf::SLFError&) {
    return std::nullopt;
  }
}

// Says which of the library name and base path of the archive that was at
// `archivePath` (`old`) the new archive changed, naming both values, and
// points to --like.
void warnOfChangedIdentity(const std::string& archivePath, const slf::SLFHeader& old, const PackRequest& written,
                           platform::Console& console) {
  bool changed = false;
  const auto compare = [&](const char* what, std::string_view was, const std::string& now) {
    if (was == now) return;
    warn(std::string(what) + " changes from '" + std::string(was) + "' to '" + now + "' in '" + archivePath + "'",
         console);
    changed = true;
  };
  compare("library name", slf::fieldText(old.libraryName), written.libraryName);
  compare("base path", slf::fieldText(old.basePath), written.basePath);
  if (changed) {
    console.writeErr(platform::terminalSafe("To keep the old archive's, pack with --like '" + archivePath + "'.",
                                            console.errDisplay()) +
                     "\n");
  }
}

}  // namespace

void warnOfArchivesAndPrograms(const std::vector<SourceFile>& files, platform::Console& console) {
  std::vector<std::string> names;
  for (const SourceFile& file : files) {
    if (endsInIgnoringCase(file.storedName, ".slf") || endsInIgnoringCase(file.storedName, ".exe")) {
      names.push_back(file.storedName);
    }
  }
  if (names.empty()) return;
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "'" : ", '") + name + "'";
  warn("packing archives or programs: " + list, console);
  console.writeErr("To leave them out, add --exclude '*.slf' --exclude '*.exe'.\n");
}

void sortForLookup(std::vector<SourceFile>& files) {
  // Names equal under the fold are ordered by their bytes, so that the
  // report on them is the same whatever order the walk found.
  std::sort(files.begin(), files.end(), [](const SourceFile& left, const SourceFile& right) {
    const int order = slf::compareLookupOrder(left.storedName, right.storedName);
    return order != 0 ? order < 0 : left.storedName < right.storedName;
  });
}

void writeArchive(const PackRequest& request, std::vector<SourceFile> files, platform::Placement placement,
                  const std::string& outputPath, platform::FileSystem& fileSystem, platform::Console& console,
                  const std::optional<slf::SLFHeader>& keptHeader) {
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
  slf::SLFHeader header = slf::makeHeader(request.libraryName, request.basePath, members);
  if (keptHeader) keepUnreadFields(header, *keptHeader);
  refuseUnlessGameReady(request.archivePath, header, recordsOf(members, layout.offsets), layout.archiveSize,
                        fileSystem, console);
  slf::BeforeMember beforeMember;
  if (request.progress == Progress::ListNames) {
    beforeMember = [&](std::size_t i, const slf::Member& member) { announce(changes[i], member.storedName, console); };
  }
  slf::Writer(fileSystem, request.archivePath)
      .write(header, std::move(members), layout, placement, outputPath, beforeMember);
  if (request.progress == Progress::ListNames) {
    const std::string summary =
        summaryLine(changes, request.existing == ExistingArchive::Update, layout.archiveSize, request.archivePath);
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
    // What an archive replaced with -f was, to be compared once it is replaced.
    std::optional<slf::SLFHeader> replaced;
    if (!old && destination.placement == platform::Placement::Replacement) {
      replaced = headerAt(request.archivePath, fileSystem);
    }
    std::vector<SourceFile> files = collectFiles(fileSystem, request.folder, destination.existing, request.excludes);
    warnOfArchivesAndPrograms(files, console);
    if (request.model) keepModelTimes(*request.model, files, fileSystem);
    if (!old) {
      std::optional<slf::SLFHeader> keptHeader;
      if (request.model) keptHeader = request.model->header;
      writeArchive(request, std::move(files), destination.placement, destination.outputPath, fileSystem, console,
                   keptHeader);
      if (replaced) warnOfChangedIdentity(request.archivePath, *replaced, request, console);
      return;
    }

    PackRequest update = request;
    update.libraryName = slf::fieldText(old->header().libraryName);
    update.basePath = slf::fieldText(old->header().basePath);
    const slf::SLFHeader oldHeader = old->header();
    files = mergeWithArchive(*old, std::move(files), fileSystem);
    old.reset();
    writeArchive(update, std::move(files), destination.placement, destination.outputPath, fileSystem, console,
                 oldHeader);
  } catch (const std::bad_alloc&) {
    throw slf::SLFError{std::string(common::kOutOfMemory)};
  }
}

}  // namespace pack
