// Whether the two programs that load SLF archives can use an archive: the
// original game (the library code it shipped with) and the current engine
// (the open-source engine that runs it on current systems). The rules are
// their facts:
//
// The original game keeps only records in state 0, counting them in 16
// bits. A request (base path + name, backslashes) goes to the library whose
// base path is its longest prefix, letter case ignored; a library with an
// empty base path is searched only for names without a folder. Inside, it
// searches the kept records in stored order by binary search (midpoint
// rounded down), comparing base path + name byte by byte, unsigned, with
// only A-Z folded. Opening a
// file splits the request into fixed buffers: folder part (with the base
// path and its last backslash) 89 bytes, file name without extension 59,
// extension with its dot 5, whole request 255.
//
// The current engine refuses the whole archive when it has no entries or
// when the library name, the base path or any record's name is not UTF-8.
// It keys each record in state 0 by base path + name with '\' turned into
// '/', full Unicode case folding and NFC; of two equal keys one is lost.
//
// Both join the base path straight to the names; neither reads the in-use
// count, the sort marker, the version, the subdirectory flag or the times,
// and records may share member data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "slf/format.h"
#include "slf/unicode.h"

namespace slf {

// Error: a loader refuses the archive, cannot find a file, or returns the
// wrong bytes for it. Warning: the file is found but opening it overflows
// the original game's buffers, or its name means other letters in another
// code page. Note: what neither loader reads (header fields, records not
// in use).
enum class Severity { Error, Warning, Note };

// Which loader a finding concerns.
enum class Loaders { OriginalGame, CurrentEngine, Both, Neither };

// One record as the rules see it.
struct RecordFacts {
  std::string_view name;        // the name field's text
  bool nameTerminated = true;   // false when the 256-byte field holds no zero byte
  std::uint8_t state = kEntryInUse;
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// The facts of a decoded record; `name` points into `entry`.
RecordFacts recordFacts(const SLFEntry& entry);

struct GameReadyFinding {
  Severity severity;
  Loaders loaders;
  std::optional<std::size_t> record;  // index in stored order; nothing for the header
  std::string message;                // what is wrong and what the loader does, in plain words
};

// Takes each finding as it is found.
using FindingSink = std::function<void(GameReadyFinding&&)>;

// Every finding for an archive of `fileSize` bytes with this header and
// these records (in stored order), handed to `report` as it is found: the
// header's first, then each record's in stored order. Memory grows with the
// records (two keys per record in use, for twins), not with the findings.
// Throws std::bad_alloc when memory runs out.
void checkGameReady(const SLFHeader& header, const std::vector<RecordFacts>& records, std::uint64_t fileSize,
                    const UnicodeFolding& folding, const FindingSink& report);

// The same findings, collected.
std::vector<GameReadyFinding> checkGameReady(const SLFHeader& header, const std::vector<RecordFacts>& records,
                                             std::uint64_t fileSize,
                                             const UnicodeFolding& folding = unicodeFolding());

// Why Windows cannot create a file at `path` (a stored name, or the base
// path, backslashes between folders), so that arcdig on Windows cannot
// extract it: a component holding one of < > : " | ? * or a control
// character, ending in a dot or a space, or naming a device (CON, nul.txt,
// COM1, ... in any letter case). Nothing when Windows can create it.
std::optional<std::string> windowsNameProblem(std::string_view path);

// The findings of windowsNameProblem on the base path and on every record in
// use, in the order checkGameReady gives, each "cannot be extracted on
// Windows: " and the reason, with the severity given: arcpack refuses to
// write such a name, --check warns about it.
std::vector<GameReadyFinding> checkWindowsNames(const SLFHeader& header, const std::vector<RecordFacts>& records,
                                                Severity severity);
// checkWindowsNames' finding on one subject: the base path (`record`
// nothing) or that record.
std::optional<GameReadyFinding> windowsNameFinding(const SLFHeader& header, const std::vector<RecordFacts>& records,
                                                  std::optional<std::size_t> record, Severity severity);

}  // namespace slf
