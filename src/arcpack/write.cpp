// Writing the archive: the files are sorted into lookup order, laid out and
// judged by the game-ready gate before the output file exists, so every
// refusal leaves nothing behind; then slf::Writer streams the archive into
// the output file, which takes its name when it is complete.
#include <algorithm>
#include <iterator>
#include <new>
#include <numeric>
#include <string_view>

#include "common/program.h"
#include "arcpack/pack.h"
#include "platform/terminal_text.h"
#include "slf/update_plan.h"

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
      if (request.existing == ExistingArchive::Update) failNaming("Can't open file '", request.archivePath);
      return Destination{platform::Placement::NewFile, std::nullopt, request.archivePath};
    case platform::PathKind::RegularFile:
      if (request.existing == ExistingArchive::Refuse) {
        throw PackError{"Archive already exists '" + request.archivePath + "'",
                        "Use -f to replace it, or --update to add the folder's files to it."};
      }
      return Destination{platform::Placement::Replacement, info.identity, fileSystem.resolveLinks(request.archivePath)};
    case platform::PathKind::Directory:
    case platform::PathKind::Other:
      break;
  }
  failNaming("Can't create archive '", request.archivePath);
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

// The member that `file` becomes: its bytes are a range of the archive it is
// carried over from, or the file itself, opened when its turn comes.
slf::Member memberOf(Run& run, SourceFile file, const PackRequest& request) {
  slf::Member member;
  member.storedName = std::move(file.storedName);
  member.size = file.size;
  member.recordTime = recordTime(file, request);
  if (file.archive) {
    member.source = std::move(file.archive);
    member.offset = file.offset;
  } else {
    member.source = std::make_shared<MemberFileSource>(run.fileSystem, file);
  }
  member.sourceName = std::move(file.path);
  return member;
}

// Fewer files than this are not worth a thread.
constexpr std::size_t kFewestFilesReadAhead = 16;

// The files of the folder that the writer reads whole, read ahead on the
// other processor while the archive is written: opening, reading and closing
// small files is most of the time packing them takes. Nothing when there
// are few or the system reads nothing ahead.
std::unique_ptr<platform::ReadAhead> readSmallFilesAhead(Run& run, const std::vector<slf::Member>& members) {
  std::vector<MemberFileSource*> sources;
  std::vector<platform::FileToRead> files;
  for (const slf::Member& member : members) {
    auto* const source = dynamic_cast<MemberFileSource*>(member.source.get());
    if (source == nullptr || member.size > slf::kLargestStagedMember) continue;
    sources.push_back(source);
    files.push_back({source->path(), member.size});
  }
  if (files.size() < kFewestFilesReadAhead) return nullptr;
  std::unique_ptr<platform::ReadAhead> ahead = run.fileSystem.readAhead(std::move(files));
  if (!ahead) return nullptr;
  for (std::size_t i = 0; i < sources.size(); ++i) sources[i]->readAheadBy(*ahead, i);
  return ahead;
}

// Gives the written archive its name.
void commitArchive(platform::PendingFile& output, const std::string& archivePath) {
  switch (output.commit()) {
    case platform::CommitStatus::Done:
      return;
    case platform::CommitStatus::WriteFailed:
      failNaming("Error writing archive '", archivePath);
    case platform::CommitStatus::NotPlaced:
      break;
  }
  failNaming("Can't create archive '", archivePath);
}

// What -v prints before a member's bytes are copied.
void announce(Run& run, Change change, const std::string& storedName) {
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
  run.say(what + storedName);
}

// The line -v ends with: "6 files, 7696 bytes written to 'faces.slf'",
// after an update preceded by what happened to the folder's files
// ("1 added, 1 replaced, 4 unchanged; ").
// With --remove, the members it dropped are counted after them
// ("..., 4 unchanged, 2 removed; ").
std::string summaryLine(const std::vector<Change>& changes, bool updating, std::optional<std::size_t> removedCount,
                        std::uint64_t archiveSize, const std::string& archivePath) {
  std::string line;
  if (updating) {
    const auto number = [&](Change change) {
      return std::to_string(std::count(changes.begin(), changes.end(), change));
    };
    line = number(Change::Added) + " added, " + number(Change::Replaced) + " replaced, " +
           number(Change::Unchanged) + " unchanged";
    if (removedCount) line += ", " + std::to_string(*removedCount) + " removed";
    line += "; ";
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

// The old archive's header, or nothing when the file there is no archive.
std::optional<slf::SLFHeader> headerAt(Run& run, const std::string& archivePath) {
  try {
    const std::unique_ptr<platform::InputFile> input = slf::openArchive(archivePath, run.fileSystem);
    slf::InputFileSource source(*input);
    return slf::readHeader(source, archivePath);
  } catch (const slf::SLFError&) {
    return std::nullopt;
  }
}

// An archive replaced with -f keeps its library name and base path where
// the request's are arcpack's defaults, and -v says so; where the model
// archive of --like changes them, a warning names the old and the new value
// (-n and -b say what they want). All before anything is written.
PackRequest keepIdentity(Run& run, const PackRequest& request, const slf::SLFHeader& old) {
  PackRequest settled = request;
  std::vector<std::string> kept;
  const auto settle = [&](const char* what, IdentitySource source, std::string_view was, std::string& value) {
    if (source == IdentitySource::Default) {
      value = std::string(was);
      kept.push_back(std::string(what) + " '" + value + "'");
    } else if (source == IdentitySource::Model && value != was) {
      run.warn(std::string(what) + " changes from '" + std::string(was) + "' to '" + value + "' in '" +
               request.archivePath + "'");
    }
  };
  settle("library name", request.libraryNameSource, slf::fieldText(old.libraryName), settled.libraryName);
  settle("base path", request.basePathSource, slf::fieldText(old.basePath), settled.basePath);
  if (!kept.empty() && request.progress == Progress::ListNames) {
    std::string line = "keeping " + kept[0];
    if (kept.size() > 1) line += " and " + kept[1];
    line += " of '" + request.archivePath + "'";
    run.say(line);
  }
  return settled;
}

// A file of the folder that a --remove pattern matches is not added: after
// an update no member matches one. A warning names each.
void leaveOutRemoved(Run& run, const std::vector<std::string>& removes, std::vector<SourceFile>& files) {
  if (removes.empty()) return;
  std::vector<std::string> names;
  const auto matched = [&](const SourceFile& file) {
    return std::any_of(removes.begin(), removes.end(),
                       [&](const std::string& pattern) { return matchesWithSlashes(pattern, file.storedName); });
  };
  for (const SourceFile& file : files) {
    if (matched(file)) names.push_back(file.storedName);
  }
  if (names.empty()) return;
  files.erase(std::remove_if(files.begin(), files.end(), matched), files.end());
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "'" : ", '") + name + "'";
  run.warn("not adding what --remove removes: " + list);
}

}  // namespace

void Run::warn(std::string_view message) {
  console.writeErr("arcpack: warning: " + platform::terminalSafe(message, console.errDisplay()) + "\n");
}

void Run::say(std::string_view line) {
  console.writeOut(platform::terminalSafe(line, console.outDisplay()) + "\n");
}

void warnOfFilesTheGameSkips(Run& run, const std::vector<SourceFile>& files) {
  // The endings, in the order their --exclude options are shown.
  static constexpr std::string_view kEndings[] = {".slf", ".exe", ".png", ".sti.json", ".html"};
  std::vector<std::string> names;
  std::vector<bool> found(std::size(kEndings), false);
  for (const SourceFile& file : files) {
    for (std::size_t i = 0; i < std::size(kEndings); ++i) {
      if (!endsInIgnoringCase(file.storedName, kEndings[i])) continue;
      names.push_back(file.storedName);
      found[i] = true;
      break;
    }
  }
  if (names.empty()) return;
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "'" : ", '") + name + "'";
  run.warn("packing files the game does not read from archives: " + list);
  std::string options;
  for (std::size_t i = 0; i < std::size(kEndings); ++i) {
    if (found[i]) options += std::string(" --exclude '*") + std::string(kEndings[i]) + "'";
  }
  run.console.writeErr("To leave them out, add" + options + ".\n");
}

void sortForLookup(std::vector<SourceFile>& files) {
  // Each name is folded once and the files are moved once: a file is large
  // to move around while sorting. Names equal under the fold are ordered by
  // their bytes, so that the report on them is the same whatever order the
  // walk found.
  std::vector<std::string> folded(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) folded[i] = slf::lookupKey(files[i].storedName);
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    const int byFold = folded[left].compare(folded[right]);
    return byFold != 0 ? byFold < 0 : files[left].storedName < files[right].storedName;
  });
  std::vector<SourceFile> sorted;
  sorted.reserve(files.size());
  for (const std::size_t index : order) sorted.push_back(std::move(files[index]));
  files = std::move(sorted);
}

void writeArchive(Run& run, ArchiveToWrite archive) {
  const PackRequest& request = archive.request;
  std::vector<SourceFile>& files = archive.files;
  sortForLookup(files);
  std::vector<Change> changes;
  std::vector<slf::Member> members;
  changes.reserve(files.size());
  members.reserve(files.size());
  for (SourceFile& file : files) {
    changes.push_back(file.change);
    members.push_back(memberOf(run, std::move(file), request));
  }
  files.clear();
  // Started before the archive is judged, which takes a while for many
  // members; a refused archive has only had its files read for nothing.
  const std::unique_ptr<platform::ReadAhead> ahead = readSmallFilesAhead(run, members);
  const slf::Layout layout = slf::layOut(members, request.archivePath);
  slf::SLFHeader header = slf::makeHeader(request.libraryName, request.basePath, members);
  if (archive.keptHeader) keepUnreadFields(header, *archive.keptHeader);
  refuseUnlessGameReady(run, request.archivePath, header, recordsOf(members, layout.offsets), layout.archiveSize);
  slf::BeforeMember beforeMember;
  if (request.progress == Progress::ListNames) {
    beforeMember = [&](std::size_t i, const slf::Member& member) { announce(run, changes[i], member.storedName); };
  }
  const std::unique_ptr<platform::PendingFile> output = run.fileSystem.createOutputFile(
      archive.outputPath, archive.placement, layout.archiveSize, platform::InPlaceRewrite::Never);
  if (!output) failNaming("Can't create archive '", request.archivePath);
  PendingFileSink sink(*output);
  slf::Writer(sink, request.archivePath).write(header, members, layout, beforeMember);
  members.clear();
  commitArchive(*output, request.archivePath);
  if (request.progress == Progress::ListNames) {
    const std::string summary =
        summaryLine(changes, request.existing == ExistingArchive::Update, archive.removedCount, layout.archiveSize,
                    request.archivePath);
    run.say(summary);
  }
}

// An archive that this run may replace (-f, --update, --remove) is locked
// for the whole run, before it is read: a second run that would replace it
// refuses, so that no run reports success for an archive that another then
// replaces without its files. Only a user who may replace the archive can
// hold the lock (see FileSystem::lockFile); a lock that cannot be had is a
// refusal too, never a run without one.
std::unique_ptr<platform::FileLock> lockExistingArchive(const PackRequest& request,
                                                        platform::FileSystem& fileSystem) {
  if (request.existing == ExistingArchive::Refuse) return nullptr;
  platform::LockResult result = fileSystem.lockFile(request.archivePath);
  switch (result.outcome) {
    case platform::LockOutcome::Locked:
      return std::move(result.lock);
    case platform::LockOutcome::Held:
      throw PackError{"Archive in use by another run of arcpack '" + request.archivePath + "'",
                      "Run again when the other one has finished."};
    case platform::LockOutcome::FolderRefuses:
      failNaming("Can't create archive '", request.archivePath);
    case platform::LockOutcome::Failed:
      break;
  }
  throw PackError{"Can't lock archive '" + request.archivePath + "' with '" + result.lockPath + "'",
                  "If no run of arcpack is using the archive, remove '" + result.lockPath + "' and run again."};
}

void packFolder(Run& run, const PackRequest& request) {
  try {
    const std::unique_ptr<platform::FileLock> lock = lockExistingArchive(request, run.fileSystem);
    // An update loads the archive before anything else: what cannot be read
    // is not updated.
    std::optional<slf::ArchiveFile> old;
    if (request.existing == ExistingArchive::Update) old.emplace(request.archivePath, run.fileSystem);
    const Destination destination = examineDestination(request, run.fileSystem);
    PackRequest settled = request;
    if (!old && destination.placement == platform::Placement::Replacement) {
      if (const std::optional<slf::SLFHeader> replaced = headerAt(run, request.archivePath)) {
        settled = keepIdentity(run, request, *replaced);
      }
    }
    std::vector<platform::FileIdentity> skip;
    if (destination.existing) skip.push_back(*destination.existing);
    if (const std::optional<platform::FileIdentity> lockFile = lock ? lock->identity() : std::nullopt) {
      skip.push_back(*lockFile);
    }
    std::vector<SourceFile> files;
    if (!request.folder.empty()) files = collectFiles(run, request.folder, skip, request.excludes);
    leaveOutRemoved(run, request.removes, files);
    warnOfFilesTheGameSkips(run, files);
    if (request.model) keepModelTimes(run, *request.model, files);
    if (!old) {
      std::optional<slf::SLFHeader> keptHeader;
      if (request.model) keptHeader = request.model->header;
      writeArchive(run, ArchiveToWrite{std::move(settled), std::move(files), destination.outputPath,
                                       destination.placement, keptHeader});
      return;
    }

    settled.libraryName = slf::fieldText(old->header().libraryName);
    settled.basePath = slf::fieldText(old->header().basePath);
    const slf::SLFHeader oldHeader = old->header();
    Merge merge = mergeWithArchive(run, *old, std::move(files), request.removes);
    old.reset();
    std::optional<std::size_t> removedCount;
    if (!request.removes.empty()) {
      removedCount = merge.removed.size();
      if (request.progress == Progress::ListNames) {
        for (const std::string& name : merge.removed) {
          run.say("removed " + name);
        }
      }
    }
    writeArchive(run, ArchiveToWrite{std::move(settled), std::move(merge.members), destination.outputPath,
                                     destination.placement, oldHeader, removedCount});
  } catch (const std::bad_alloc&) {
    throw PackError{std::string(common::kOutOfMemory)};
  }
}

}  // namespace pack
