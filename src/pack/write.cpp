// Writing the archive: the files are sorted into lookup order and laid out
// before the output file exists, so every refusal leaves nothing behind;
// then header, member data and records are streamed into one PendingFile.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "pack/pack.h"
#include "platform/terminal_text.h"

namespace pack {
namespace {

// Records are encoded and written this many at a time.
constexpr std::size_t kRecordsPerBlock = 4096;

// Bytes of the archive gathered before they are written out, and the largest
// member read into that buffer rather than copied on its own.
constexpr std::size_t kStagingSize = 1u << 20;
constexpr std::uint64_t kLargestStagedMember = kStagingSize / 4;

void copyText(char (&field)[slf::kTextFieldSize], std::string_view text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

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

// Offsets of every member, and the size of the whole archive.
std::vector<std::uint32_t> layOut(const std::vector<SourceFile>& files, const std::string& archivePath,
                                  std::uint64_t& archiveSize) {
  std::vector<std::uint32_t> offsets;
  offsets.reserve(files.size());
  std::uint64_t end = slf::kHeaderSize;
  for (const SourceFile& file : files) {
    if (file.size > kMaxArchiveSize - end) slf::failNaming("Archive would be 2 GiB or larger '", archivePath);
    offsets.push_back(static_cast<std::uint32_t>(end));
    end += file.size;
  }
  const std::uint64_t records = std::uint64_t{files.size()} * slf::kEntrySize;
  if (records > kMaxArchiveSize - end) slf::failNaming("Archive would be 2 GiB or larger '", archivePath);
  archiveSize = end + records;
  return offsets;
}

slf::SLFHeader makeHeader(const PackRequest& request, const std::vector<SourceFile>& files) {
  slf::SLFHeader header{};
  copyText(header.libraryName, request.libraryName);
  copyText(header.basePath, request.basePath);
  header.entryCount = static_cast<std::int32_t>(files.size());
  const bool nested = std::any_of(files.begin(), files.end(), [](const SourceFile& file) {
    return file.storedName.find('\\') != std::string::npos;
  });
  slf::setHeaderDetails(header, header.entryCount,
                        nested ? slf::Subdirectories::Present : slf::Subdirectories::Absent);
  return header;
}

// A file whose size, time or identity differ from what the walk saw was
// written to while it was copied, or replaced: its bytes may be a mix.
bool isAsWalked(const platform::FileInfo& now, const SourceFile& file) {
  return now.kind == platform::PathKind::RegularFile && now.size == file.size && now.modified == file.modified &&
         now.identity == file.identity;
}

// The records as they will be written, for the rules to judge.
std::vector<slf::RecordFacts> recordsOf(const std::vector<SourceFile>& files,
                                        const std::vector<std::uint32_t>& offsets) {
  std::vector<slf::RecordFacts> records(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    records[i].name = files[i].storedName;
    records[i].offset = offsets[i];
    records[i].length = static_cast<std::int64_t>(files[i].size);
  }
  return records;
}

// Members whose bytes follow each other in one open input are copied in one
// piece: the runs of members that an update carries over.
bool continues(const SourceFile& before, const SourceFile& next) {
  return before.source.open != nullptr && before.source.open == next.source.open &&
         before.source.offset + before.size == next.source.offset;
}

// Small members are read straight into one staging buffer, which goes out
// a megabyte at a time: one read per file in place of a seek, a read and a
// write. Before anything about a member is shown or reported, what is staged
// ahead of it is written out, so that a failed write is reported where it
// would have been without the buffer, with the same names shown before it.
class ArchiveWriter {
 public:
  ArchiveWriter(const PackRequest& request, platform::FileSystem& fileSystem, platform::Console& console)
      : request_(request), fileSystem_(fileSystem), console_(console), staging_(new unsigned char[kStagingSize]) {}

  // An archive being replaced is never rewritten in place: where its folder
  // takes no new file, the old archive stays as it is and nothing is packed.
  // The members' sources are let go before the archive takes its name, so
  // that an archive being updated is closed by then: a system may refuse to
  // replace a file that is open.
  void write(const slf::SLFHeader& header, std::vector<SourceFile> files, const std::vector<std::uint32_t>& offsets,
             std::uint64_t archiveSize, platform::Placement placement, const std::string& outputPath) {
    output_ = fileSystem_.createOutputFile(outputPath, placement, archiveSize, platform::InPlaceRewrite::Never);
    if (!output_) slf::failNaming("Can't create archive '", request_.archivePath);

    unsigned char headerBytes[slf::kHeaderSize];
    slf::encodeHeader(header, headerBytes);
    writeBytes(headerBytes, sizeof headerBytes);
    copyMembers(files);
    writeRecords(files, offsets);
    writeStaged();
    files.clear();

    switch (output_->commit()) {
      case platform::CommitStatus::Done:
        return;
      case platform::CommitStatus::WriteFailed:
        slf::failNaming("Error writing archive '", request_.archivePath);
      case platform::CommitStatus::NotPlaced:
        break;
    }
    slf::failNaming("Can't create archive '", request_.archivePath);
  }

 private:
  void writeOut(const void* bytes, std::size_t count) {
    if (!output_->write(bytes, count)) slf::failNaming("Error writing archive '", request_.archivePath);
  }

  void writeStaged() {
    const std::size_t count = staged_;
    staged_ = 0;
    if (count > 0) writeOut(staging_.get(), count);
  }

  [[noreturn]] void failAfterStaged(const char* fixedText, const std::string& subject) {
    writeStaged();
    slf::failNaming(fixedText, subject);
  }

  [[noreturn]] void failChanged(const SourceFile& file) { failAfterStaged("File changed while packing '", file.path); }

  // A file that is still there but no longer as walked (a pipe put in its
  // place, say) changed; one that is gone, or unreadable, cannot be opened.
  [[noreturn]] void failUnopened(const SourceFile& file) {
    const platform::FileInfo now = fileSystem_.inspect(file.path);
    if (now.kind != platform::PathKind::Missing && !isAsWalked(now, file)) failChanged(file);
    failAfterStaged("Can't open file '", file.path);
  }

  void writeBytes(const void* bytes, std::size_t count) {
    if (count > kStagingSize - staged_) writeStaged();
    if (count > kStagingSize) {
      writeOut(bytes, count);
      return;
    }
    std::memcpy(staging_.get() + staged_, bytes, count);
    staged_ += count;
  }

  void copyMembers(const std::vector<SourceFile>& files) {
    for (std::size_t first = 0; first < files.size();) {
      std::size_t end = first + 1;
      std::uint64_t bytes = files[first].size;
      while (end < files.size() && continues(files[end - 1], files[end])) bytes += files[end++].size;
      for (std::size_t i = first; i < end; ++i) announce(files[i]);
      copyBytes(files[first], bytes);
      first = end;
    }
  }

  void announce(const SourceFile& file) {
    if (request_.progress != Progress::ListNames) return;
    const char* what = "";
    switch (file.change) {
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
    writeStaged();
    console_.writeOut(platform::terminalSafe(what + file.storedName, console_.outDisplay()) + "\n");
  }

  // `count` bytes from where `file`'s bytes begin: a range of the input it is
  // carried over from, or the file itself, which must still be as the walk
  // saw it when its bytes have been copied. A small file is read whole into
  // the staging buffer with one request.
  void copyBytes(const SourceFile& file, std::uint64_t count) {
    if (file.source.open) {
      writeStaged();
      return copyRange(*file.source.open, file.source.offset, count, file.path);
    }
    const std::unique_ptr<platform::InputFile> input = fileSystem_.openForReading(file.path);
    if (!input) failUnopened(file);
    if (input->size() != file.size) failChanged(file);
    if (file.size <= kLargestStagedMember) {
      stageMember(*input, file);
    } else {
      writeStaged();
      copyWhole(*input, file);
    }
    if (!isAsWalked(input->inspect(), file)) failChanged(file);
  }

  void stageMember(platform::InputFile& input, const SourceFile& file) {
    const auto size = static_cast<std::size_t>(file.size);
    if (size > kStagingSize - staged_) writeStaged();
    switch (input.read(staging_.get() + staged_, size)) {
      case platform::ReadStatus::Complete:
        staged_ += size;
        return;
      case platform::ReadStatus::EndOfFile:
        failChanged(file);
      case platform::ReadStatus::Error:
        break;
    }
    failAfterStaged("Error reading file '", file.path);
  }

  void copyWhole(platform::InputFile& input, const SourceFile& file) {
    switch (output_->copyFrom(input, 0, file.size)) {
      case platform::CopyStatus::Complete:
        return;
      case platform::CopyStatus::SourceEnded:
        failChanged(file);
      case platform::CopyStatus::SourceFailed:
        slf::failNaming("Error reading file '", file.path);
      case platform::CopyStatus::WriteFailed:
        break;
    }
    slf::failNaming("Error writing archive '", request_.archivePath);
  }

  void copyRange(platform::InputFile& input, std::uint64_t offset, std::uint64_t count, const std::string& path) {
    switch (output_->copyFrom(input, offset, count)) {
      case platform::CopyStatus::Complete:
        return;
      case platform::CopyStatus::SourceEnded:
        slf::failNaming("Unexpected end of file in '", path);
      case platform::CopyStatus::SourceFailed:
        slf::failNaming("Error reading file '", path);
      case platform::CopyStatus::WriteFailed:
        break;
    }
    slf::failNaming("Error writing archive '", request_.archivePath);
  }

  void writeRecords(const std::vector<SourceFile>& files, const std::vector<std::uint32_t>& offsets) {
    std::vector<unsigned char> block(std::min(files.size(), kRecordsPerBlock) * slf::kEntrySize);
    for (std::size_t first = 0; first < files.size(); first += kRecordsPerBlock) {
      const std::size_t count = std::min(files.size() - first, kRecordsPerBlock);
      for (std::size_t i = 0; i < count; ++i) {
        const SourceFile& file = files[first + i];
        slf::SLFEntry entry{};
        copyText(entry.name, file.storedName);
        entry.offset = static_cast<std::int32_t>(offsets[first + i]);
        entry.length = static_cast<std::int32_t>(file.size);
        slf::setEntryDetails(entry, recordTime(file));
        slf::encodeEntry(entry, block.data() + i * slf::kEntrySize);
      }
      writeBytes(block.data(), count * slf::kEntrySize);
    }
  }

  // A time kept from an archive, else SOURCE_DATE_EPOCH, else the file's own.
  std::uint64_t recordTime(const SourceFile& file) const {
    if (file.keptTime) return *file.keptTime;
    return request_.fixedTime ? *request_.fixedTime : file.modified;
  }

  const PackRequest& request_;
  platform::FileSystem& fileSystem_;
  platform::Console& console_;
  std::unique_ptr<platform::PendingFile> output_;
  const std::unique_ptr<unsigned char[]> staging_;
  std::size_t staged_ = 0;  // bytes waiting in staging_
};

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
  std::uint64_t archiveSize = 0;
  const std::vector<std::uint32_t> offsets = layOut(files, request.archivePath, archiveSize);
  const slf::SLFHeader header = makeHeader(request, files);
  refuseUnlessGameReady(request.archivePath, header, recordsOf(files, offsets), archiveSize, fileSystem, console);
  const std::size_t count = files.size();
  ArchiveWriter(request, fileSystem, console)
      .write(header, std::move(files), offsets, archiveSize, placement, outputPath);
  if (request.progress == Progress::ListNames) {
    const std::string summary = counted(count, " file, ", " files, ") + std::to_string(archiveSize) +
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
    std::optional<slf::SLFArchive> old;
    if (request.existing == ExistingArchive::Update) {
      old.emplace(request.archivePath.c_str(), 0, std::string(), fileSystem);
    }
    const Destination destination = examineDestination(request, fileSystem);
    std::vector<SourceFile> files = collectFiles(fileSystem, request.folder, destination.existing, request.excludes);
    if (request.model) keepModelTimes(*request.model, files, fileSystem);
    if (!old) {
      return writeArchive(request, std::move(files), destination.placement, destination.outputPath, fileSystem,
                          console);
    }

    PackRequest update = request;
    update.libraryName = slf::fieldText(old->header.libraryName);
    update.basePath = slf::fieldText(old->header.basePath);
    files = mergeWithArchive(*old, std::move(files));
    old.reset();
    writeArchive(update, std::move(files), destination.placement, destination.outputPath, fileSystem, console);
  } catch (const std::bad_alloc&) {
    throw slf::SLFError{"Out of memory"};
  }
}

}  // namespace pack
