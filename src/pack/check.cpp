// Reporting what the two loaders do with an archive: --check on an existing
// archive, and the gate before arcpack writes one. Both print the findings
// of the same rules (slf/game_ready.h) the same way; arcpack adds its own
// demands on what it writes.
#include <algorithm>
#include <iterator>
#include <new>
#include <string_view>

#include "common/program.h"
#include "pack/pack.h"
#include "platform/terminal_text.h"

namespace pack {
namespace {

const char* severityWord(slf::Severity severity) {
  switch (severity) {
    case slf::Severity::Error:
      return "error";
    case slf::Severity::Warning:
      return "warning";
    case slf::Severity::Note:
      break;
  }
  return "note";
}

// "'maps\a.sti': error: ..." or "header: warning: ...".
std::string findingLine(const slf::GameReadyFinding& finding, const std::vector<slf::RecordFacts>& records) {
  std::string line;
  if (finding.record) {
    line += '\'';
    line.append(records[*finding.record].name);
    line += '\'';
  } else {
    line += "header";
  }
  line += ": ";
  line += severityWord(finding.severity);
  line += ": ";
  line += finding.message;
  return line;
}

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

bool isPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

constexpr std::string_view kOnlyPrintableAscii =
    " holds a byte outside printable ASCII: the loaders and arcdig on Windows read other bytes differently";

// What arcpack demands beyond the loaders: text that means the same
// everywhere, and a base path arcdig extracts into.
std::vector<slf::GameReadyFinding> packerFindings(const slf::SLFHeader& header,
                                                  const std::vector<slf::RecordFacts>& records,
                                                  const platform::FileSystem& fileSystem) {
  std::vector<slf::GameReadyFinding> findings;
  const auto refuse = [&](std::optional<std::size_t> record, slf::Loaders loaders, std::string message) {
    findings.push_back({slf::Severity::Error, loaders, record, std::move(message)});
  };
  const std::string_view libraryName = slf::fieldText(header.libraryName);
  const std::string_view basePath = slf::fieldText(header.basePath);
  if (!isPrintableAscii(libraryName)) {
    refuse(std::nullopt, slf::Loaders::Both, "library name" + std::string(kOnlyPrintableAscii));
  }
  if (!isPrintableAscii(basePath)) {
    refuse(std::nullopt, slf::Loaders::Both, "base path" + std::string(kOnlyPrintableAscii));
  }
  if (!slf::staysInside(basePath, fileSystem)) {
    refuse(std::nullopt, slf::Loaders::Neither,
           "base path '" + std::string(basePath) +
               "' is one arcdig refuses to extract into: it is rooted, names a drive, holds a colon or a '..' "
               "folder");
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!isPrintableAscii(records[i].name)) {
      refuse(i, slf::Loaders::Both, "name" + std::string(kOnlyPrintableAscii));
    }
  }
  return findings;
}

// The findings of several rule sets as one report: the header's first, then
// each record's in stored order; for one subject, the sets in the order
// given.
std::vector<slf::GameReadyFinding> inReportOrder(std::vector<std::vector<slf::GameReadyFinding>> sets) {
  std::vector<slf::GameReadyFinding> findings;
  for (std::vector<slf::GameReadyFinding>& set : sets) {
    findings.insert(findings.end(), std::make_move_iterator(set.begin()), std::make_move_iterator(set.end()));
  }
  const auto place = [](const slf::GameReadyFinding& finding) {
    return finding.record ? *finding.record + 1 : std::size_t{0};
  };
  std::stable_sort(findings.begin(), findings.end(),
                   [&](const slf::GameReadyFinding& left, const slf::GameReadyFinding& right) {
                     return place(left) < place(right);
                   });
  return findings;
}

int checkLoaded(const std::string& archivePath, const CheckOptions& options, platform::FileSystem& fileSystem,
                platform::Console& console) {
  const slf::Reader archive(archivePath, fileSystem);
  std::vector<slf::RecordFacts> records;
  records.reserve(archive.entries().size());
  for (const slf::SLFEntry& entry : archive.entries()) records.push_back(slf::recordFacts(entry));
  // A name Windows cannot create is a warning here: the loaders find it,
  // but arcdig on Windows cannot extract it.
  const std::vector<slf::GameReadyFinding> findings =
      inReportOrder({slf::checkGameReady(archive.header(), records, archive.fileSize(), *options.folding),
                     slf::checkWindowsNames(archive.header(), records, slf::Severity::Warning)});

  const platform::TextDisplay display = console.outDisplay();
  for (const slf::GameReadyFinding& finding : findings) {
    if (finding.severity == slf::Severity::Note && !options.showNotes) continue;
    console.writeOut(platform::terminalSafe(findingLine(finding, records), display) + "\n");
  }
  const Tally found = tally(findings);
  console.writeOut(summary(archive.entries().size(), found));
  return found.errors > 0 || (options.strict && found.warnings > 0) ? 1 : 0;
}

}  // namespace

std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

int checkArchive(const std::string& archivePath, const CheckOptions& options, platform::FileSystem& fileSystem,
                 platform::Console& console) {
  try {
    return checkLoaded(archivePath, options, fileSystem, console);
  } catch (const std::bad_alloc&) {
    throw slf::SLFError{std::string(common::kOutOfMemory)};
  }
}

void refuseUnlessGameReady(const std::string& archivePath, const slf::SLFHeader& header,
                           const std::vector<slf::RecordFacts>& records, std::uint64_t archiveSize,
                           platform::FileSystem& fileSystem, platform::Console& console) {
  // arcpack's own demands before the loaders' for the same subject. Modders
  // are on Windows first: a name arcdig cannot extract there is refused,
  // unless it is refused already for what makes it so (a control character,
  // a '..' or a colon in the base path).
  std::vector<slf::GameReadyFinding> own = packerFindings(header, records, fileSystem);
  std::vector<slf::GameReadyFinding> windows = slf::checkWindowsNames(header, records, slf::Severity::Error);
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [&](const slf::GameReadyFinding& finding) {
                                 return std::any_of(own.begin(), own.end(), [&](const slf::GameReadyFinding& mine) {
                                   return mine.record == finding.record;
                                 });
                               }),
                windows.end());
  const std::vector<slf::GameReadyFinding> findings =
      inReportOrder({std::move(own), std::move(windows), slf::checkGameReady(header, records, archiveSize)});
  const platform::TextDisplay display = console.errDisplay();
  for (const slf::GameReadyFinding& finding : findings) {
    if (finding.severity == slf::Severity::Note) continue;
    console.writeErr("arcpack: " + platform::terminalSafe(findingLine(finding, records), display) + "\n");
  }
  if (tally(findings).errors > 0) slf::failNaming("Not game-ready, archive not written '", archivePath);
}

}  // namespace pack
