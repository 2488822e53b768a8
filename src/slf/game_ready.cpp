#include "slf/game_ready.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "slf/windows_names.h"

namespace slf {
namespace {

constexpr std::size_t kMostRecordsInUse = 65535;
// The original game's buffers for opening a file, in bytes.
constexpr std::size_t kFolderBuffer = 89;     // folder part, base path and last backslash included
constexpr std::size_t kStemBuffer = 59;       // file name without extension
constexpr std::size_t kExtensionBuffer = 5;   // extension with its dot
constexpr std::size_t kRequestBuffer = 255;   // base path and name

constexpr std::string_view kEngineRefuses = "the current engine refuses the whole archive";
constexpr std::string_view kOverflows = "opening it overflows a buffer in the original game";

std::string quoted(std::string_view text) {
  std::string result("'");
  result.append(text);
  result += '\'';
  return result;
}

std::string hex16(std::uint16_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text("0x");
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xFu];
  return text;
}

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80u) return false;
  }
  return true;
}

bool hasFolder(std::string_view name) { return name.find_first_of("\\/") != std::string_view::npos; }

// The name as the original game compares it: A-Z folded, nothing else.
std::string asciiFolded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = foldAscii(c);
  return folded;
}

// The rules, run in one pass that hands each finding on as it is found, in
// report order: what must be known of all records first (which are in use,
// which the search misses) is gathered before the header is judged; twins
// are found in stored order, each naming an earlier record.

// The first record filed under each key, kept as the key's hash and the
// record's index only: a key is made again from its record when a later one
// hashes alike. Holding the keys themselves would cost --check a second copy
// of every name, per kind of key.
class FirstOfEachKey {
 public:
  // The first record filed under `key` before, found by making the key of
  // each record that hashes alike with `keyOf(index)`; nothing when there is
  // none, and `index` is filed under `key`.
  template <typename KeyOf>
  std::optional<std::size_t> findOrFile(const std::string& key, std::size_t index, const KeyOf& keyOf) {
    const std::size_t hash = std::hash<std::string>{}(key);
    const auto [first, last] = byHash_.equal_range(hash);
    for (auto candidate = first; candidate != last; ++candidate) {
      if (keyOf(candidate->second) == key) return candidate->second;
    }
    byHash_.emplace(hash, index);
    return std::nullopt;
  }

 private:
  std::unordered_multimap<std::size_t, std::size_t> byHash_;
};

class Rules {
 public:
  Rules(const SLFHeader& header, const std::vector<RecordFacts>& records, std::uint64_t fileSize,
        const UnicodeFolding& folding, const FindingSink& report)
      : header_(header),
        records_(records),
        fileSize_(fileSize),
        folding_(folding),
        report_(report),
        basePath_(fieldText(header.basePath)) {}

  void run() {
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (records_[i].state == kEntryInUse) inUse_.push_back(i);
    }
    findWhatTheSearchMisses();
    checkHeader();
    noteUnreadHeaderFields();
    for (std::size_t i = 0; i < records_.size(); ++i) {
      checkRecord(i);
      checkTwin(i);
    }
  }

 private:
  void addToHeader(Severity severity, Loaders loaders, std::string message) {
    report_({severity, loaders, std::nullopt, std::move(message)});
  }
  void addToRecord(std::size_t index, Severity severity, Loaders loaders, std::string message) {
    report_({severity, loaders, index, std::move(message)});
  }

  void checkHeader() {
    if (header_.entryCount <= 0) {
      const std::string count =
          header_.entryCount == 0 ? "no entries" : "entry count " + std::to_string(header_.entryCount);
      addToHeader(Severity::Error, Loaders::CurrentEngine, count + ": " + std::string(kEngineRefuses));
    }
    if (!isValidUtf8(fieldText(header_.libraryName))) {
      addToHeader(Severity::Error, Loaders::CurrentEngine,
                  "library name is not valid UTF-8: " + std::string(kEngineRefuses));
    }
    if (!isValidUtf8(basePath_)) {
      addToHeader(Severity::Error, Loaders::CurrentEngine, "base path is not valid UTF-8: " + std::string(kEngineRefuses));
    }
    if (basePath_.size() == kTextFieldSize) {
      addToHeader(Severity::Error, Loaders::OriginalGame,
                  "base path has no ending zero byte: the original game reads on past its field and finds no file "
                  "in this archive");
    } else if (!basePath_.empty() && basePath_.back() != '\\') {
      addToHeader(Severity::Error, Loaders::Both,
                  "base path " + quoted(basePath_) +
                      " does not end in a backslash: both loaders join it straight to each name, so no file is "
                      "found under its own path");
    }
    if (inUse_.size() > kMostRecordsInUse) {
      addToHeader(Severity::Error, Loaders::OriginalGame,
                  std::to_string(inUse_.size()) +
                      " records in use, more than 65535: the original game counts them in 16 bits, loses files "
                      "and overflows its memory");
    }
    if (!isAscii(basePath_)) {
      addToHeader(Severity::Warning, Loaders::OriginalGame,
                  "base path holds bytes outside ASCII: the original game compares them as bytes of the player's "
                  "code page, where they may stand for other letters");
    }
  }

  void noteUnreadHeaderFields() {
    const std::string unread = ": neither loader reads it";
    const std::int32_t used = usedEntryCount(header_);
    if (used < 0 || static_cast<std::size_t>(used) != inUse_.size()) {
      addToHeader(Severity::Note, Loaders::Neither,
                  "in-use count is " + std::to_string(used) + ", records in use are " +
                      std::to_string(inUse_.size()) + unread);
    }
    if (sortMarker(header_) != kSortedMarker) {
      addToHeader(Severity::Note, Loaders::Neither, "sort marker is " + hex16(sortMarker(header_)) + unread);
    }
    if (libraryVersion(header_) != kLibraryVersion) {
      addToHeader(Severity::Note, Loaders::Neither, "version is " + hex16(libraryVersion(header_)) + unread);
    }
    bool nested = false;
    for (const RecordFacts& record : records_) nested = nested || hasFolder(record.name);
    if ((subdirectoryFlag(header_) != 0) != nested) {
      addToHeader(Severity::Note, Loaders::Neither,
                  std::string(nested ? "subdirectory flag is clear though names have folders"
                                     : "subdirectory flag is set though no name has a folder") +
                      unread);
    }
  }

  void checkRecord(std::size_t index) {
    const RecordFacts& record = records_[index];
    if (!isValidUtf8(record.name)) {
      addToRecord(index, Severity::Error, Loaders::CurrentEngine,
                  "name is not valid UTF-8: " + std::string(kEngineRefuses));
    }
    if (record.state != kEntryInUse) {
      addToRecord(index, Severity::Note, Loaders::Neither,
                  "not in use (state " + std::to_string(record.state) + "): both loaders skip it");
      return;
    }
    if (!record.nameTerminated) {
      addToRecord(index, Severity::Error, Loaders::OriginalGame,
                  "name has no ending zero byte: the original game cannot find it (it reads on past the field)");
    }
    if (!dataInsideFile(record)) {
      addToRecord(index, Severity::Error, Loaders::Both,
                  "data lies outside the file (offset " + std::to_string(record.offset) + ", length " +
                      std::to_string(record.length) + ", file size " + std::to_string(fileSize_) +
                      "): neither loader can return its bytes");
    }
    if (basePath_.empty() && hasFolder(record.name)) {
      addToRecord(index, Severity::Error, Loaders::OriginalGame,
                  "has a folder but the base path is empty: the original game cannot find it (it searches such an "
                  "archive only for names without a folder)");
    }
    if (missedBySearch_[index]) {
      addToRecord(index, Severity::Error, Loaders::OriginalGame,
                  "the original game cannot find it: the records in use are out of lookup order, and its binary "
                  "search misses this one");
    }
    checkBuffers(index);
    if (!isAscii(record.name)) {
      addToRecord(index, Severity::Warning, Loaders::OriginalGame,
                  "name holds bytes outside ASCII: the original game compares them as bytes of the player's code "
                  "page, where they may stand for other letters");
      if (!folding_.available()) {
        addToRecord(index, Severity::Warning, Loaders::CurrentEngine,
                    "not compared with the other names under the current engine's Unicode case folding: this "
                    "build has no Unicode library");
      }
    }
  }

  // An empty member has no data to lie outside of.
  bool dataInsideFile(const RecordFacts& record) const {
    if (record.length < 0) return false;
    if (record.length == 0) return true;
    if (record.offset < 0) return false;
    const auto end = static_cast<std::uint64_t>(record.offset) + static_cast<std::uint64_t>(record.length);
    return end <= fileSize_;
  }

  // The original game's binary search over the records in use, in stored
  // order, midpoint rounded down: true when it reaches a record whose name
  // equals `name` under its fold.
  bool searchFinds(std::string_view name) const {
    std::size_t low = 0;
    std::size_t high = inUse_.size();
    while (low < high) {
      const std::size_t middle = low + (high - low - 1) / 2;
      const int order = compareLookupOrder(name, records_[inUse_[middle]].name);
      if (order == 0) return true;
      if (order < 0) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return false;
  }

  // In lookup order the search finds every record; otherwise each record in
  // use is searched for as the game would.
  void findWhatTheSearchMisses() {
    missedBySearch_.assign(records_.size(), false);
    bool ordered = true;
    for (std::size_t i = 1; i < inUse_.size() && ordered; ++i) {
      ordered = compareLookupOrder(records_[inUse_[i - 1]].name, records_[inUse_[i]].name) <= 0;
    }
    if (ordered) return;
    for (const std::size_t index : inUse_) missedBySearch_[index] = !searchFinds(records_[index].name);
  }

  void checkBuffers(std::size_t index) {
    std::string request(basePath_);
    request.append(records_[index].name);
    const std::size_t lastSeparator = request.find_last_of("\\/");
    const std::size_t folder = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    const std::string_view file = std::string_view(request).substr(folder);
    const std::size_t dot = file.rfind('.');
    const std::size_t stem = dot == std::string_view::npos ? file.size() : dot;
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : file.substr(dot);
    const auto warn = [&](std::string what) {
      addToRecord(index, Severity::Warning, Loaders::OriginalGame, what + ": " + std::string(kOverflows));
    };
    if (folder > kFolderBuffer) {
      warn("folder part with the base path is " + std::to_string(folder) + " bytes, more than 89");
    }
    if (stem > kStemBuffer) warn("file name without extension is " + std::to_string(stem) + " bytes, more than 59");
    if (extension.size() > kExtensionBuffer) {
      warn("extension " + quoted(extension) + " is " + std::to_string(extension.size()) +
           " bytes with its dot, more than 5");
    }
    if (request.size() > kRequestBuffer) {
      warn("base path and name are " + std::to_string(request.size()) + " bytes, more than 255");
    }
  }

  // The key under which the current engine files a record, or nothing when
  // it cannot be computed here.
  std::optional<std::string> engineKey(std::string_view name) const {
    std::string key(basePath_);
    key.append(name);
    for (char& c : key) {
      if (c == '\\') c = '/';
    }
    if (isAscii(key)) return asciiFolded(key);  // folding and NFC change nothing else in ASCII
    if (!folding_.available() || !isValidUtf8(key)) return std::nullopt;
    return folding_.foldAndCompose(key);
  }

  // Twins among the records in use: each later one is reported, naming the
  // first of its kind in stored order. Names equal with A-Z folded are equal
  // for the current engine too (when it accepts them at all).
  void checkTwin(std::size_t i) {
    const RecordFacts& record = records_[i];
    if (record.state != kEntryInUse) return;
    const std::optional<std::size_t> foldTwin = firstByFold_.findOrFile(
        asciiFolded(record.name), i, [this](std::size_t index) { return asciiFolded(records_[index].name); });
    std::optional<std::size_t> engineTwin;
    if (const std::optional<std::string> key = engineKey(record.name)) {
      engineTwin = firstByEngineKey_.findOrFile(*key, i, [this](std::size_t index) {
        return engineKey(records_[index].name).value_or(std::string());
      });
    }
    if (foldTwin) {
      const std::size_t twin = *foldTwin;
      const bool engineToo = isValidUtf8(record.name) && isValidUtf8(basePath_);
      addToRecord(i, Severity::Error, engineToo ? Loaders::Both : Loaders::OriginalGame,
                  "same name as " + quoted(records_[twin].name) +
                      (engineToo ? " apart from letter case: both loaders find only one of the two"
                                 : " apart from letters A-Z: the original game finds only one of the two"));
    } else if (engineTwin) {
      addToRecord(i, Severity::Error, Loaders::CurrentEngine,
                  "same name as " + quoted(records_[*engineTwin].name) +
                      " once letter case and Unicode forms are folded: the current engine keeps only one of "
                      "the two");
    }
  }

  const SLFHeader& header_;
  const std::vector<RecordFacts>& records_;
  std::uint64_t fileSize_;
  const UnicodeFolding& folding_;
  const FindingSink& report_;
  std::string_view basePath_;
  std::vector<std::size_t> inUse_;  // indexes of the records in use, in stored order
  std::vector<bool> missedBySearch_;
  FirstOfEachKey firstByFold_;       // for twins, by the original game's fold
  FirstOfEachKey firstByEngineKey_;  // and by the current engine's key
};

// The characters Windows allows in no file or folder name (the colon also
// names a stream or a drive).
constexpr std::string_view kNotInWindowsNames = "<>:\"|?*";

std::optional<std::string> componentProblem(std::string_view component) {
  for (const char c : component) {
    if (static_cast<unsigned char>(c) < 0x20) return quoted(component) + " holds a control character";
    if (kNotInWindowsNames.find(c) != std::string_view::npos) {
      return quoted(component) + " holds " + quoted(std::string_view(&c, 1));
    }
  }
  if (!component.empty() && component.back() == '.') return quoted(component) + " ends in a dot, which Windows drops";
  if (!component.empty() && component.back() == ' ') {
    return quoted(component) + " ends in a space, which Windows drops";
  }
  if (isWindowsHostileComponent(component)) return quoted(component) + " is a device name on Windows";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> windowsNameProblem(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    if (std::optional<std::string> problem = componentProblem(path.substr(start, end - start))) return problem;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<GameReadyFinding> windowsNameFinding(const SLFHeader& header, const std::vector<RecordFacts>& records,
                                                  std::optional<std::size_t> record, Severity severity) {
  constexpr std::string_view kCannot = "cannot be extracted on Windows: ";
  if (!record) {
    if (const std::optional<std::string> problem = windowsNameProblem(fieldText(header.basePath))) {
      return GameReadyFinding{severity, Loaders::Neither, std::nullopt, "base path " + std::string(kCannot) + *problem};
    }
    return std::nullopt;
  }
  if (records[*record].state != kEntryInUse) return std::nullopt;
  if (const std::optional<std::string> problem = windowsNameProblem(records[*record].name)) {
    return GameReadyFinding{severity, Loaders::Neither, record, std::string(kCannot) + *problem};
  }
  return std::nullopt;
}

std::vector<GameReadyFinding> checkWindowsNames(const SLFHeader& header, const std::vector<RecordFacts>& records,
                                                Severity severity) {
  std::vector<GameReadyFinding> findings;
  if (std::optional<GameReadyFinding> finding = windowsNameFinding(header, records, std::nullopt, severity)) {
    findings.push_back(std::move(*finding));
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (std::optional<GameReadyFinding> finding = windowsNameFinding(header, records, i, severity)) {
      findings.push_back(std::move(*finding));
    }
  }
  return findings;
}

RecordFacts recordFacts(const SLFEntry& entry) {
  RecordFacts facts;
  facts.name = fieldText(entry.name);
  facts.nameTerminated = facts.name.size() < kTextFieldSize;
  facts.state = entryState(entry);
  facts.offset = entry.offset;
  facts.length = entry.length;
  return facts;
}

void checkGameReady(const SLFHeader& header, const std::vector<RecordFacts>& records, std::uint64_t fileSize,
                    const UnicodeFolding& folding, const FindingSink& report) {
  Rules(header, records, fileSize, folding, report).run();
}

std::vector<GameReadyFinding> checkGameReady(const SLFHeader& header, const std::vector<RecordFacts>& records,
                                             std::uint64_t fileSize, const UnicodeFolding& folding) {
  std::vector<GameReadyFinding> findings;
  checkGameReady(header, records, fileSize, folding,
                 [&findings](GameReadyFinding&& finding) { findings.push_back(std::move(finding)); });
  return findings;
}

}  // namespace slf
