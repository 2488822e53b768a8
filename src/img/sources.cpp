/*
 * Finds and loads the images a command works on. forEachImage picks the source: visitFiles reads
 * each operand path whole, while visitMembers walks an archive's directory and reads each *.sti
 * member that matches any operand pattern. Each image reaches `visit` as an ImageFile before the
 * next one is read. Failures go through run.report or run.attempt, so one bad file does not end
 * the run. imageRead frames the message for a damaged image.
 */
#include "img/sources.h"

#include <memory>
#include <new>
#include <stdexcept>

#include "img/names.h"
#include "extract/archive_file.h"
#include "img/picture.h"
#include "slf/format.h"
#include "slf/reader.h"

namespace img {

std::vector<std::uint8_t> readWholeFile(const std::string& path, platform::FileSystem& fileSystem) {
  const std::unique_ptr<platform::InputFile> input = fileSystem.openForReading(path);
  if (!input) failNaming("Can't open file '", path);
  std::vector<std::uint8_t> bytes;
  try {
    // A size too large for a vector is turned into bad_alloc, so it surfaces as a memory shortage
    // rather than a length error.
    bytes.resize(static_cast<std::size_t>(input->size()));
  } catch (const std::length_error&) {
    throw std::bad_alloc();
  }
  // An empty file skips the read and returns an empty vector. A short read throws as an unexpected
  // end of file, and any other failure as a read error.
  switch (bytes.empty() ? platform::ReadStatus::Complete : input->readAt(bytes.data(), bytes.size(), 0)) {
    case platform::ReadStatus::Complete:
      return bytes;
    case platform::ReadStatus::EndOfFile:
      failNaming("Unexpected end of file in '", path);
    case platform::ReadStatus::Error:
      break;
  }
  failNaming("Error reading file '", path);
}

ImageAtHand imageRead(const ImageFile& file, Command command) {
  // The hint stays empty unless the file's name ends in .slf.
  ImageAtHand image{"Damaged image", file.displayName};
  // Members are only ever *.sti, so the name is a file's as typed.
  if (slf::endsWithFolded(file.fileName, ".slf")) {
    const char* word = command == Command::Info ? "info" : "export";
    image.hint = std::string("An archive's pictures are named after -a: arcimg ") + word + " -a " + file.displayName +
                 " '*'";
  }
  return image;
}

namespace {

void visitFiles(const CommandLine& commandLine, Run& run, const std::function<void(const ImageFile&)>& visit) {
  for (const std::string& path : commandLine.operands) {
    ImageFile image;
    image.displayName = path;
    image.fileName = std::string(lastComponent(path));
    // A file that cannot be read is reported by attempt and skipped; later operands are still
    // visited.
    if (!run.attempt([&] { image.bytes = readWholeFile(path, run.fileSystem); })) continue;
    visit(image);
  }
}

// The members whose stored names end in ".sti" and match any pattern, each
// once, in stored order.
void visitMembers(const CommandLine& commandLine, Run& run, const std::function<void(const ImageFile&)>& visit) {
  const slf::ArchiveFile archive(*commandLine.archive, run.fileSystem);
  const slf::Reader& reader = archive.reader();
  std::vector<bool> patternUsed(commandLine.operands.size(), false);
  for (const slf::SLFEntry& entry : reader.entries()) {
    const std::string_view storedName = slf::fieldText(entry.name);
    if (!slf::endsWithFolded(storedName, ".sti")) continue;
    bool selected = false;
    for (std::size_t i = 0; i < commandLine.operands.size(); ++i) {
      // Every matching pattern is marked, not just the first. A member matching two patterns is
      // visited once but counts as used for both.
      if (slf::wildcardMatch(commandLine.operands[i], storedName)) selected = patternUsed[i] = true;
    }
    if (!selected) continue;
    ImageFile image;
    image.displayName = std::string(storedName);
    image.fileName = std::string(lastComponent(storedName));
    // Only an export writes at the stored path; info reads any name.
    if (commandLine.command == Command::Export && !slf::staysInside(storedName, slf::nameRulesOf(run.fileSystem))) {
      // The refused member is reported and skipped, and the walk goes on. Its patterns still count
      // as used.
      run.report(Error{"Unsafe path '" + image.displayName + "'"});
      continue;
    }
    // Backslashes become '/': a stored "maps\tiles\a.sti" gives relativeFolder "maps/tiles/".
    for (char c : folderPart(storedName)) image.relativeFolder += c == '\\' ? '/' : c;
    // The reader refuses a member that runs past the archive's end, so its
    // length is bounded by the file's size before memory is taken for it.
    if (entry.length > 0 && static_cast<std::uint64_t>(entry.length) <= reader.archiveSize()) {
      image.bytes.reserve(static_cast<std::size_t>(entry.length));
    }
    // The member arrives in pieces, appended in order.
    reader.readMember(entry, [&image](const unsigned char* data, std::size_t size) {
      image.bytes.insert(image.bytes.end(), data, data + size);
    });
    visit(image);
  }
  // Checked after the whole directory has been walked: each pattern no *.sti member matched is
  // reported once.
  for (std::size_t i = 0; i < commandLine.operands.size(); ++i) {
    if (!patternUsed[i]) {
      run.report(Error{"No image matches '" + commandLine.operands[i] + "' in '" + *commandLine.archive + "'"});
    }
  }
}

}  // namespace

void forEachImage(const CommandLine& commandLine, Run& run, const std::function<void(const ImageFile&)>& visit) {
  // With -a the operands are patterns over the archive's members; without it they are file paths.
  if (commandLine.archive) {
    visitMembers(commandLine, run, visit);
  } else {
    visitFiles(commandLine, run, visit);
  }
}

}  // namespace img
