// Reporting what the two loaders do with an archive: --check on an existing
// archive, and the gate before arcpack writes one. The findings and their
// order are slf/packer_rules.h's (the loaders' rules joined with arcpack's
// own demands), which the workbench page takes too; here they are printed,
// and the pictures read from the archive file.
#include <algorithm>
#include <new>

#include "common/program.h"
#include "arcpack/pack.h"
#include "platform/terminal_text.h"
#include "slf/packer_rules.h"
#include "sti/sti.h"

namespace pack {
namespace {

struct Tally {
  std::size_t errors = 0;
  std::size_t warnings = 0;
};

Tally tally(const std::vector<slf::GameReadyFinding>& findings) {
  Tally result;
  for (const slf::GameReadyFinding& finding : findings) {
    if (finding.severity == slf::Severity::Error) ++result.errors;
    if (finding.severity == slf::Severity::Warning) ++result.warnings;
  }
  return result;
}

// The last line of a check: "12 entries, no problems found",
// "12 entries, 1 error and 2 warnings found".
std::string summary(std::size_t entries, const Tally& found) {
  std::string line = counted(entries, " entry, ", " entries, ");
  if (found.errors == 0 && found.warnings == 0) return line + "no problems found\n";
  if (found.errors > 0) line += counted(found.errors, " error", " errors");
  if (found.errors > 0 && found.warnings > 0) line += " and ";
  if (found.warnings > 0) line += counted(found.warnings, " warning", " warnings");
  return line + " found\n";
}

// Why the game's image loader cannot load the picture of `facts` (its data
// inside the archive); `whole` holds a small one read at once.
std::optional<std::string> pictureProblem(const slf::ArchiveFile& archive, const slf::RecordFacts& facts,
                                          std::vector<std::uint8_t>& whole) {
  platform::InputFile& input = *archive.sharedInput();
  const auto start = static_cast<std::uint64_t>(facts.offset);
  const sti::ByteSource read = [&](std::uint64_t offset, std::size_t count, std::uint8_t* buffer) {
    const platform::ReadStatus status = input.readAt(buffer, count, start + offset);
    if (status == platform::ReadStatus::Complete) return;
    failNaming(status == platform::ReadStatus::EndOfFile ? "Unexpected end of file in '" : "Error reading file '",
               archive.path());
  };
  return sti::loadProblemReadingSmallWhole(static_cast<std::uint64_t>(facts.length), read, whole);
}

int checkLoaded(Run& run, const std::string& archivePath, const CheckOptions& options) {
  const slf::ArchiveFile archive(archivePath, run.fileSystem);
  std::vector<slf::RecordFacts> records;
  records.reserve(archive.entries().size());
  for (const slf::SLFEntry& entry : archive.entries()) records.push_back(slf::recordFacts(entry));
  // Only the tally is kept, so memory does not grow with the findings.
  Tally found;
  std::vector<std::uint8_t> pictureBytes;  // the member being checked, when read whole
  const slf::PictureProblem picture = [&](const slf::RecordFacts& facts) {
    return pictureProblem(archive, facts, pictureBytes);
  };
  slf::reportCheck(archive.header(), records, archive.fileSize(), slf::nameRulesOf(run.fileSystem), *options.folding,
                   picture, [&](slf::GameReadyFinding&& finding) {
                     if (finding.severity == slf::Severity::Error) ++found.errors;
                     if (finding.severity == slf::Severity::Warning) ++found.warnings;
                     if (finding.severity == slf::Severity::Note && !options.showNotes) return;
                     run.say(slf::findingLine(finding, records));
                   });
  run.console.writeOut(summary(archive.entries().size(), found));
  return found.errors > 0 || (options.strict && found.warnings > 0) ? 1 : 0;
}

}  // namespace

std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

int checkArchive(Run& run, const std::string& archivePath, const CheckOptions& options) {
  try {
    return checkLoaded(run, archivePath, options);
  } catch (const std::bad_alloc&) {
    throw PackError{std::string(common::kOutOfMemory)};
  }
}

void refuseUnlessGameReady(Run& run, const std::string& archivePath, const slf::SLFHeader& header,
                           const std::vector<slf::RecordFacts>& records, std::uint64_t archiveSize) {
  const std::vector<slf::GameReadyFinding> findings =
      slf::gateFindings(header, records, archiveSize, slf::nameRulesOf(run.fileSystem));
  const platform::TextDisplay display = run.console.errDisplay();
  for (const slf::GameReadyFinding& finding : findings) {
    if (finding.severity == slf::Severity::Note) continue;
    run.console.writeErr("arcpack: " + platform::terminalSafe(slf::findingLine(finding, records), display) + "\n");
  }
  if (tally(findings).errors > 0) failNaming("Not game-ready, archive not written '", archivePath);
}

}  // namespace pack
