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
#include "sti/sti.h"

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

constexpr std::string_view kWhyUnsafe = "it is rooted, names a drive, holds a colon or a '..' folder";

// A base path (`record` nothing) or a name in use that arcdig refuses to
// extract: an error for --check and the gate alike.
std::optional<slf::GameReadyFinding> unsafePathFinding(const slf::SLFHeader& header,
                                                       const std::vector<slf::RecordFacts>& records,
                                                       std::optional<std::size_t> record,
                                                       const platform::FileSystem& fileSystem) {
  if (!record) {
    const std::string_view basePath = slf::fieldText(header.basePath);
    if (slf::staysInside(basePath, slf::nameRulesOf(fileSystem))) return std::nullopt;
    return slf::GameReadyFinding{slf::Severity::Error, slf::Loaders::Neither, std::nullopt,
                                 "base path '" + std::string(basePath) + "' is one arcdig refuses to extract into: " +
                                     std::string(kWhyUnsafe)};
  }
  const slf::RecordFacts& facts = records[*record];
  if (facts.state != slf::kEntryInUse || slf::staysInside(facts.name, slf::nameRulesOf(fileSystem))) return std::nullopt;
  return slf::GameReadyFinding{slf::Severity::Error, slf::Loaders::Neither, record,
                               "a name arcdig refuses to extract: " + std::string(kWhyUnsafe)};
}

std::vector<slf::GameReadyFinding> unsafePathFindings(const slf::SLFHeader& header,
                                                      const std::vector<slf::RecordFacts>& records,
                                                      const platform::FileSystem& fileSystem) {
  std::vector<slf::GameReadyFinding> findings;
  for (std::size_t place = 0; place <= records.size(); ++place) {
    const std::optional<std::size_t> record = place == 0 ? std::nullopt : std::optional<std::size_t>(place - 1);
    if (auto finding = unsafePathFinding(header, records, record, fileSystem)) findings.push_back(std::move(*finding));
  }
  return findings;
}

// Bytes between the header and the directory that no record's data covers:
// a sign of records the entry count leaves out (a writer that stores the
// count in too few bits), or of data left behind. A warning with their number.
std::optional<slf::GameReadyFinding> uncoveredBytesFinding(const std::vector<slf::RecordFacts>& records,
                                                           std::uint64_t fileSize) {
  const std::uint64_t directory = std::uint64_t{records.size()} * slf::kEntrySize;
  if (records.empty() || fileSize < slf::kHeaderSize + directory) return std::nullopt;
  const std::uint64_t start = slf::kHeaderSize;
  const std::uint64_t end = fileSize - directory;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // [first, last) of each record's data, clipped
  for (const slf::RecordFacts& record : records) {
    if (record.offset < 0 || record.length <= 0) continue;
    const std::uint64_t first = std::max(start, static_cast<std::uint64_t>(record.offset));
    const std::uint64_t last = std::min(end, static_cast<std::uint64_t>(record.offset) + static_cast<std::uint64_t>(record.length));
    if (first < last) ranges.emplace_back(first, last);
  }
  std::sort(ranges.begin(), ranges.end());
  std::uint64_t covered = 0;
  std::uint64_t reached = start;
  for (const auto& [first, last] : ranges) {
    if (last <= reached) continue;
    covered += last - std::max(first, reached);
    reached = last;
  }
  const std::uint64_t uncovered = end - start - covered;
  if (uncovered == 0) return std::nullopt;
  return slf::GameReadyFinding{slf::Severity::Warning, slf::Loaders::Neither, std::nullopt,
                               std::to_string(uncovered) +
                                   " bytes between the header and the directory belong to no record: is the entry "
                                   "count too small?"};
}

// Drops the findings of `windows` about a subject that `own` reports already
// for what makes it so (a control character, a '..' or a colon).
std::vector<slf::GameReadyFinding> withoutSubjectsOf(const std::vector<slf::GameReadyFinding>& own,
                                                     std::vector<slf::GameReadyFinding> windows) {
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [&](const slf::GameReadyFinding& finding) {
                                 return std::any_of(own.begin(), own.end(), [&](const slf::GameReadyFinding& mine) {
                                   return mine.record == finding.record;
                                 });
                               }),
                windows.end());
  return windows;
}

// What arcpack demands beyond the loaders: text that means the same
// everywhere, and a base path and names arcdig extracts.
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
  for (slf::GameReadyFinding& finding : unsafePathFindings(header, records, fileSystem)) {
    findings.push_back(std::move(finding));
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

// Members up to this size are read whole for the picture check; larger ones
// are read in pieces where the image's parts lie.
constexpr std::uint64_t kPictureReadWhole = 1024 * 1024;

// A member in use named *.sti that the game's image loader cannot read: an
// error, with what is wrong. Members whose data lies outside the file are
// reported by the loaders' rules already and not read.
std::optional<slf::GameReadyFinding> pictureFinding(const slf::ArchiveFile& archive, const slf::RecordFacts& facts,
                                                    std::size_t record, std::vector<std::uint8_t>& whole) {
  if (facts.state != slf::kEntryInUse || !slf::endsWithFolded(facts.name, ".sti")) return std::nullopt;
  if (facts.offset < 0 || facts.length < 0 ||
      static_cast<std::uint64_t>(facts.offset) + static_cast<std::uint64_t>(facts.length) > archive.fileSize())
    return std::nullopt;
  platform::InputFile& input = *archive.sharedInput();
  const auto start = static_cast<std::uint64_t>(facts.offset);
  const auto length = static_cast<std::uint64_t>(facts.length);
  const auto readAt = [&](std::uint64_t offset, std::size_t count, std::uint8_t* buffer) {
    const platform::ReadStatus status = input.readAt(buffer, count, offset);
    if (status == platform::ReadStatus::Complete) return;
    failNaming(status == platform::ReadStatus::EndOfFile ? "Unexpected end of file in '" : "Error reading file '",
                    archive.path());
  };
  sti::ByteSource source = [&](std::uint64_t offset, std::size_t count, std::uint8_t* buffer) {
    readAt(start + offset, count, buffer);
  };
  if (length <= kPictureReadWhole) {
    whole.resize(static_cast<std::size_t>(length));
    readAt(start, whole.size(), whole.data());
    source = [&whole](std::uint64_t offset, std::size_t count, std::uint8_t* buffer) {
      std::copy_n(whole.data() + offset, count, buffer);
    };
  }
  try {
    sti::verify(length, source);
  } catch (const sti::FormatError& error) {
    return slf::GameReadyFinding{slf::Severity::Error, slf::Loaders::Both, record,
                                 std::string("a picture the game cannot load: ") + error.what()};
  }
  return std::nullopt;
}

// --check's report, printed as it is made, subject by subject (the header,
// then each record in stored order): for each, a path arcdig refuses, then
// the loaders' findings as checkGameReady hands them on, then (for the
// header) bytes that belong to no record, then a name Windows cannot
// create, unless the subject is refused already, and last (for a record) a
// picture the game cannot load. Only the tally is kept, so
// memory does not grow with the findings.
class CheckReport {
 public:
  CheckReport(const slf::ArchiveFile& archive, const std::vector<slf::RecordFacts>& records, const CheckOptions& options,
              const platform::FileSystem& fileSystem, platform::Console& console)
      : archive_(archive), records_(records), options_(options), fileSystem_(fileSystem), console_(console) {
    open();
  }

  // A finding of the loaders' rules, which come in report order.
  void add(const slf::GameReadyFinding& finding) {
    const std::size_t place = finding.record ? *finding.record + 1 : 0;
    while (place_ < place) next();
    print(finding);
  }

  const Tally& finish() {
    while (place_ <= records_.size()) next();
    return found_;
  }

 private:
  std::optional<std::size_t> record() const {
    return place_ == 0 ? std::nullopt : std::optional<std::size_t>(place_ - 1);
  }

  // The subject at place_ begins: what arcdig refuses comes first.
  void open() {
    std::optional<slf::GameReadyFinding> unsafe = unsafePathFinding(archive_.header(), records_, record(), fileSystem_);
    refused_ = unsafe.has_value();
    if (unsafe) print(*unsafe);
  }

  // The subject at place_ ends; the next one begins.
  void next() {
    if (place_ == 0) {
      if (auto uncovered = uncoveredBytesFinding(records_, archive_.fileSize())) print(*uncovered);
    }
    // A name Windows cannot create is a warning here: the loaders find it,
    // but arcdig on Windows cannot extract it.
    if (!refused_) {
      if (auto windows = slf::windowsNameFinding(archive_.header(), records_, record(), slf::Severity::Warning)) {
        print(*windows);
      }
    }
    if (const std::optional<std::size_t> index = record()) {
      if (auto picture = pictureFinding(archive_, records_[*index], *index, pictureBytes_)) print(*picture);
    }
    ++place_;
    if (place_ <= records_.size()) open();
  }

  void print(const slf::GameReadyFinding& finding) {
    if (finding.severity == slf::Severity::Error) ++found_.errors;
    if (finding.severity == slf::Severity::Warning) ++found_.warnings;
    if (finding.severity == slf::Severity::Note && !options_.showNotes) return;
    console_.writeOut(platform::terminalSafe(findingLine(finding, records_), console_.outDisplay()) + "\n");
  }

  const slf::ArchiveFile& archive_;
  const std::vector<slf::RecordFacts>& records_;
  const CheckOptions& options_;
  const platform::FileSystem& fileSystem_;
  platform::Console& console_;
  std::size_t place_ = 0;  // 0: the header; i + 1: record i
  bool refused_ = false;   // the subject at place_ has a path arcdig refuses
  Tally found_;
  std::vector<std::uint8_t> pictureBytes_;  // the member being checked, when read whole
};

int checkLoaded(const std::string& archivePath, const CheckOptions& options, platform::FileSystem& fileSystem,
                platform::Console& console) {
  const slf::ArchiveFile archive(archivePath, fileSystem);
  std::vector<slf::RecordFacts> records;
  records.reserve(archive.entries().size());
  for (const slf::SLFEntry& entry : archive.entries()) records.push_back(slf::recordFacts(entry));
  CheckReport report(archive, records, options, fileSystem, console);
  slf::checkGameReady(archive.header(), records, archive.fileSize(), *options.folding,
                      [&report](slf::GameReadyFinding&& finding) { report.add(finding); });
  const Tally found = report.finish();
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
    throw PackError{std::string(common::kOutOfMemory)};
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
  std::vector<slf::GameReadyFinding> windows =
      withoutSubjectsOf(own, slf::checkWindowsNames(header, records, slf::Severity::Error));
  const std::vector<slf::GameReadyFinding> findings =
      inReportOrder({std::move(own), std::move(windows), slf::checkGameReady(header, records, archiveSize)});
  const platform::TextDisplay display = console.errDisplay();
  for (const slf::GameReadyFinding& finding : findings) {
    if (finding.severity == slf::Severity::Note) continue;
    console.writeErr("arcpack: " + platform::terminalSafe(findingLine(finding, records), display) + "\n");
  }
  if (tally(findings).errors > 0) failNaming("Not game-ready, archive not written '", archivePath);
}

}  // namespace pack
