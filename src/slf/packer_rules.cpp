#include "slf/packer_rules.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace slf {
namespace {

bool isPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

constexpr std::string_view kOnlyPrintableAscii =
    " holds a byte outside printable ASCII: the loaders and arcdig on Windows read other bytes differently";

constexpr std::string_view kWhyUnsafe = "it is rooted, names a drive, holds a colon or a '..' folder";

// A base path (`record` nothing) or a name in use that arcdig refuses to
// extract: an error for --check and the gate alike.
std::optional<GameReadyFinding> unsafePathFinding(const SLFHeader& header, const std::vector<RecordFacts>& records,
                                                  std::optional<std::size_t> record, NameRules rules) {
  if (!record) {
    const std::string_view basePath = fieldText(header.basePath);
    if (staysInside(basePath, rules)) return std::nullopt;
    return GameReadyFinding{Severity::Error, Loaders::Neither, std::nullopt,
                            "base path '" + std::string(basePath) + "' is one arcdig refuses to extract into: " +
                                std::string(kWhyUnsafe)};
  }
  const RecordFacts& facts = records[*record];
  if (facts.state != kEntryInUse || staysInside(facts.name, rules)) return std::nullopt;
  return GameReadyFinding{Severity::Error, Loaders::Neither, record,
                          "a name arcdig refuses to extract: " + std::string(kWhyUnsafe)};
}

std::vector<GameReadyFinding> unsafePathFindings(const SLFHeader& header, const std::vector<RecordFacts>& records,
                                                 NameRules rules) {
  std::vector<GameReadyFinding> findings;
  for (std::size_t place = 0; place <= records.size(); ++place) {
    const std::optional<std::size_t> record = place == 0 ? std::nullopt : std::optional<std::size_t>(place - 1);
    if (auto finding = unsafePathFinding(header, records, record, rules)) findings.push_back(std::move(*finding));
  }
  return findings;
}

// Bytes between the header and the directory that no record's data covers:
// a sign of records the entry count leaves out (a writer that stores the
// count in too few bits), or of data left behind. A warning with their number.
std::optional<GameReadyFinding> uncoveredBytesFinding(const std::vector<RecordFacts>& records,
                                                      std::uint64_t fileSize) {
  const std::uint64_t directory = std::uint64_t{records.size()} * kEntrySize;
  if (records.empty() || fileSize < kHeaderSize + directory) return std::nullopt;
  const std::uint64_t start = kHeaderSize;
  const std::uint64_t end = fileSize - directory;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // [first, last) of each record's data, clipped
  for (const RecordFacts& record : records) {
    if (record.offset < 0 || record.length <= 0) continue;
    const std::uint64_t first = std::max(start, static_cast<std::uint64_t>(record.offset));
    const std::uint64_t last =
        std::min(end, static_cast<std::uint64_t>(record.offset) + static_cast<std::uint64_t>(record.length));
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
  return GameReadyFinding{Severity::Warning, Loaders::Neither, std::nullopt,
                          std::to_string(uncovered) +
                              " bytes between the header and the directory belong to no record: is the entry "
                              "count too small?"};
}

// Drops the findings of `windows` about a subject that `own` reports already
// for what makes it so (a control character, a '..' or a colon).
std::vector<GameReadyFinding> withoutSubjectsOf(const std::vector<GameReadyFinding>& own,
                                                std::vector<GameReadyFinding> windows) {
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [&](const GameReadyFinding& finding) {
                                 return std::any_of(own.begin(), own.end(), [&](const GameReadyFinding& mine) {
                                   return mine.record == finding.record;
                                 });
                               }),
                windows.end());
  return windows;
}

// What arcpack demands beyond the loaders: text that means the same
// everywhere, and a base path and names arcdig extracts.
std::vector<GameReadyFinding> packerFindings(const SLFHeader& header, const std::vector<RecordFacts>& records,
                                             NameRules rules) {
  std::vector<GameReadyFinding> findings;
  const auto refuse = [&](std::optional<std::size_t> record, Loaders loaders, std::string message) {
    findings.push_back({Severity::Error, loaders, record, std::move(message)});
  };
  const std::string_view libraryName = fieldText(header.libraryName);
  const std::string_view basePath = fieldText(header.basePath);
  if (!isPrintableAscii(libraryName)) {
    refuse(std::nullopt, Loaders::Both, "library name" + std::string(kOnlyPrintableAscii));
  }
  if (!isPrintableAscii(basePath)) {
    refuse(std::nullopt, Loaders::Both, "base path" + std::string(kOnlyPrintableAscii));
  }
  for (GameReadyFinding& finding : unsafePathFindings(header, records, rules)) {
    findings.push_back(std::move(finding));
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!isPrintableAscii(records[i].name)) {
      refuse(i, Loaders::Both, "name" + std::string(kOnlyPrintableAscii));
    }
  }
  return findings;
}

// The findings of several rule sets as one report: the header's first, then
// each record's in stored order; for one subject, the sets in the order
// given.
std::vector<GameReadyFinding> inReportOrder(std::vector<std::vector<GameReadyFinding>> sets) {
  std::vector<GameReadyFinding> findings;
  for (std::vector<GameReadyFinding>& set : sets) {
    findings.insert(findings.end(), std::make_move_iterator(set.begin()), std::make_move_iterator(set.end()));
  }
  const auto place = [](const GameReadyFinding& finding) {
    return finding.record ? *finding.record + 1 : std::size_t{0};
  };
  std::stable_sort(findings.begin(), findings.end(), [&](const GameReadyFinding& left, const GameReadyFinding& right) {
    return place(left) < place(right);
  });
  return findings;
}

// A member in use named *.sti whose data lies inside the file, which the
// picture check reads; members whose data lies outside are the loaders'
// rules' to report.
bool isPictureToCheck(const RecordFacts& facts, std::uint64_t fileSize) {
  if (facts.state != kEntryInUse || !endsWithFolded(facts.name, ".sti")) return false;
  return facts.offset >= 0 && facts.length >= 0 &&
         static_cast<std::uint64_t>(facts.offset) + static_cast<std::uint64_t>(facts.length) <= fileSize;
}

// --check's report, made as the loaders' findings come (see reportCheck).
class CheckReport {
 public:
  CheckReport(const SLFHeader& header, const std::vector<RecordFacts>& records, std::uint64_t fileSize,
              NameRules rules, const PictureProblem& picture, const FindingSink& report)
      : header_(header), records_(records), fileSize_(fileSize), rules_(rules), picture_(picture), report_(report) {
    open();
  }

  // A finding of the loaders' rules, which come in report order.
  void add(GameReadyFinding&& finding) {
    const std::size_t place = finding.record ? *finding.record + 1 : 0;
    while (place_ < place) next();
    report_(std::move(finding));
  }

  void finish() {
    while (place_ <= records_.size()) next();
  }

 private:
  std::optional<std::size_t> record() const {
    return place_ == 0 ? std::nullopt : std::optional<std::size_t>(place_ - 1);
  }

  // The subject at place_ begins: what arcdig refuses comes first.
  void open() {
    std::optional<GameReadyFinding> unsafe = unsafePathFinding(header_, records_, record(), rules_);
    refused_ = unsafe.has_value();
    if (unsafe) report_(std::move(*unsafe));
  }

  // The subject at place_ ends; the next one begins.
  void next() {
    if (place_ == 0) {
      if (auto uncovered = uncoveredBytesFinding(records_, fileSize_)) report_(std::move(*uncovered));
    }
    // A name Windows cannot create is a warning here: the loaders find it,
    // but arcdig on Windows cannot extract it.
    if (!refused_) {
      if (auto windows = windowsNameFinding(header_, records_, record(), Severity::Warning)) {
        report_(std::move(*windows));
      }
    }
    if (const std::optional<std::size_t> index = record()) {
      const RecordFacts& facts = records_[*index];
      if (picture_ && isPictureToCheck(facts, fileSize_)) {
        if (std::optional<std::string> problem = picture_(facts)) {
          report_(GameReadyFinding{Severity::Error, Loaders::Both, *index,
                                   "a picture the game cannot load: " + std::move(*problem)});
        }
      }
    }
    ++place_;
    if (place_ <= records_.size()) open();
  }

  const SLFHeader& header_;
  const std::vector<RecordFacts>& records_;
  std::uint64_t fileSize_;
  NameRules rules_;
  const PictureProblem& picture_;
  const FindingSink& report_;
  std::size_t place_ = 0;  // 0: the header; i + 1: record i
  bool refused_ = false;   // the subject at place_ has a path arcdig refuses
};

}  // namespace

const char* severityWord(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Note:
      break;
  }
  return "note";
}

std::string findingLine(const GameReadyFinding& finding, const std::vector<RecordFacts>& records) {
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

void reportCheck(const SLFHeader& header, const std::vector<RecordFacts>& records, std::uint64_t fileSize,
                 NameRules rules, const UnicodeFolding& folding, const PictureProblem& picture,
                 const FindingSink& report) {
  CheckReport check(header, records, fileSize, rules, picture, report);
  checkGameReady(header, records, fileSize, folding, [&check](GameReadyFinding&& finding) {
    check.add(std::move(finding));
  });
  check.finish();
}

std::vector<GameReadyFinding> gateFindings(const SLFHeader& header, const std::vector<RecordFacts>& records,
                                           std::uint64_t archiveSize, NameRules rules) {
  // arcpack's own demands before the loaders' for the same subject. Modders
  // are on Windows first: a name arcdig cannot extract there is refused,
  // unless it is refused already for what makes it so (a control character,
  // a '..' or a colon in the base path).
  std::vector<GameReadyFinding> own = packerFindings(header, records, rules);
  std::vector<GameReadyFinding> windows =
      withoutSubjectsOf(own, checkWindowsNames(header, records, Severity::Error));
  return inReportOrder({std::move(own), std::move(windows), checkGameReady(header, records, archiveSize)});
}

}  // namespace slf
