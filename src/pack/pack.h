// Packing a folder into an SLF archive that both of the game's loaders can
// use, and checking an existing archive for what they would do with it.
// Every failure is thrown as slf::SLFError with a complete message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "slf/archive.h"
#include "slf/game_ready.h"

namespace pack {

// A regular file found below the folder being packed.
struct SourceFile {
  std::string storedName;  // its path below the folder, backslashes between folders
  std::string path;        // where it is read from: the folder and the names joined with '/'
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // FILETIME units
  platform::FileIdentity identity;  // with size and time: tells whether it changed before it was packed
};

// Every regular file below `folder`, links followed, in no particular order.
// A file whose identity is `skip` (the archive being replaced) is left out.
// Refuses what cannot be packed: a missing folder, anything but regular files
// and folders, a folder loop, a folder reached by two paths (links to one
// folder would pack it twice, or exponentially often), a backslash inside a
// name, a stored name over 255 bytes or one that arcdig would refuse to
// extract.
std::vector<SourceFile> collectFiles(platform::FileSystem& fileSystem, const std::string& folder,
                                     const std::optional<platform::FileIdentity>& skip);

// Puts `files` into the order in which the original game looks names up;
// names equal under that order's fold are ordered by their bytes.
void sortForLookup(std::vector<SourceFile>& files);

enum class ExistingArchive { Refuse, Replace };
enum class Progress { Quiet, ListNames };

struct PackRequest {
  std::string archivePath;
  std::string folder;
  std::string libraryName;  // stored as given
  std::string basePath;     // stored as given
  ExistingArchive existing = ExistingArchive::Refuse;
  Progress progress = Progress::Quiet;
  std::optional<std::uint64_t> fixedTime;  // replaces every modification time
};

// The largest archive the game can address: offsets and lengths are signed
// 32-bit numbers.
constexpr std::uint64_t kMaxArchiveSize = 2147483647;

// Walks the folder, then writes the archive: header, member data in record
// order, records. Before anything is written, refuseUnlessGameReady judges
// the archive as it will be. The archive appears under its name only when
// complete; an archive replaced with ExistingArchive::Replace survives every
// failure, as it is never rewritten in place, and is replaced where a link at
// archivePath leads. A file that changes while it is packed is refused.
void packFolder(const PackRequest& request, platform::FileSystem& fileSystem, platform::Console& console);

// The gate before an archive is written, given its header, its records and
// its size: the game-ready rules, and arcpack's own demands (names, library
// name and base path in printable ASCII; a base path that arcdig extracts
// into). Prints every error and warning on standard error, then throws
// SLFError when there was an error.
void refuseUnlessGameReady(const std::string& archivePath, const slf::SLFHeader& header,
                           const std::vector<slf::RecordFacts>& records, std::uint64_t archiveSize,
                           platform::FileSystem& fileSystem, platform::Console& console);

struct CheckOptions {
  bool strict = false;     // warnings fail the check too
  bool showNotes = false;  // print the notes on fields neither loader reads
  const slf::UnicodeFolding* folding = &slf::unicodeFolding();
};

// --check: prints one line per finding of the game-ready rules on the
// archive (notes only when asked), then a summary line. Returns 1 when an
// error was found (with `strict`, also a warning), 0 otherwise. An archive
// that cannot be read, and memory running out, are thrown as SLFError.
int checkArchive(const std::string& archivePath, const CheckOptions& options, platform::FileSystem& fileSystem,
                 platform::Console& console);

}  // namespace pack
