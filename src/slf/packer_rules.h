// What arcpack reports about an archive and demands of one it writes, over
// the header and records alone: the game-ready rules (game_ready.h) joined
// with arcpack's own demands in the one order its reports use. arcpack's
// --check and its gate before writing, and the workbench page's findings and
// its build, all take their findings from here, so that each refuses and
// reports exactly what the others do. Nothing here reads a file: a
// picture's bytes are the caller's to judge (PictureProblem).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "slf/format.h"
#include "slf/game_ready.h"
#include "slf/unicode.h"

namespace slf {

// "error", "warning" or "note", as reports word a severity.
const char* severityWord(Severity severity);

// One finding as a line of a report: "'maps\a.sti': error: ..." for a
// record, "header: warning: ..." for the header.
std::string findingLine(const GameReadyFinding& finding, const std::vector<RecordFacts>& records);

// Why the game's image loader cannot load the picture of `record` (a member
// in use named *.sti whose data lies inside the archive), as the STI format
// words it; nothing when it can. The caller reads the member's bytes.
using PictureProblem = std::function<std::optional<std::string>(const RecordFacts& record)>;

// --check's findings, handed to `report` as they are made, subject by subject
// (the header, then each record in stored order): for each, a path arcdig
// refuses (under `rules`), then the loaders' findings, then (for the header)
// bytes between the header and the directory that belong to no record, then a
// name Windows cannot create (a warning) unless the subject is refused
// already, and last (for a record) a picture the game cannot load, as
// `picture` judges it. Memory does not grow with the findings.
void reportCheck(const SLFHeader& header, const std::vector<RecordFacts>& records, std::uint64_t fileSize,
                 NameRules rules, const UnicodeFolding& folding, const PictureProblem& picture,
                 const FindingSink& report);

// The gate before arcpack writes an archive of this header, these records
// and this size: every finding, in report order (the header's first, then
// each record's in stored order; for one subject arcpack's own demands,
// then a name Windows cannot create, then the loaders' rules). arcpack's
// own demands: the library name, the base path and the names in printable
// ASCII, and a base path and names that arcdig extracts under `rules`; a
// name Windows cannot create is an error unless the subject is refused
// already for what makes it so. The archive is refused when any finding is
// an error.
std::vector<GameReadyFinding> gateFindings(const SLFHeader& header, const std::vector<RecordFacts>& records,
                                           std::uint64_t archiveSize, NameRules rules);

}  // namespace slf
