// Packing a folder into an SLF archive that both of the game's loaders can
// use, and checking an existing archive for what they would do with it.
// Every failure is thrown as PackError with a complete message (the format
// core's, from reading and writing archives, as slf::SLFError).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extract/archive_file.h"
#include "pack/error.h"
#include "pack/streams.h"
#include "platform/platform.h"
#include "slf/game_ready.h"
#include "slf/writer.h"

namespace pack {

// What -v prints for a member: its stored name, after what an update did to
// it; nothing for a member an update carries over (Kept), also when a file of
// the folder holds the same bytes (Unchanged).
enum class Change { Packed, Added, Replaced, Kept, Unchanged };

// A regular file found below the folder being packed, or a member an update
// carries over from the archive: one member of the archive to be written.
// The FoundFile is what the walk saw; its path is where the file is read
// from, the folder and the names joined with '/', or for a carried-over
// member the archive's path.
struct SourceFile : FoundFile {
  std::string storedName;  // its path below the folder, backslashes between folders
  // A carried-over member's bytes: the archive (one source shared by all its
  // members) and where they begin in it; nothing for a file of the folder.
  std::shared_ptr<slf::ByteSource> archive = nullptr;
  std::uint64_t offset = 0;
  // The time stored in its record when it is not the file's own (nor
  // SOURCE_DATE_EPOCH): a carried-over member's, or the model archive's.
  std::optional<std::uint64_t> keptTime = std::nullopt;
  Change change = Change::Packed;
};

// Every regular file below `folder`, links followed, in no particular order.
// A file whose identity is one of `skip` (the archive being replaced, its
// lock file) is left out,
// and so is every file and folder that `excludes` names (see isExcluded).
// Refuses what cannot be packed: a missing folder, anything but regular files
// and folders, a folder loop, a folder reached by two paths (links to one
// folder would pack it twice, or exponentially often), a backslash inside a
// name, a stored name over 255 bytes or one that arcdig would refuse to
// extract.
std::vector<SourceFile> collectFiles(platform::FileSystem& fileSystem, const std::string& folder,
                                     const std::vector<platform::FileIdentity>& skip,
                                     const std::vector<std::string>& excludes = {});

// True when one of `patterns` matches the stored name that a file or folder
// called `name` gets inside the folder whose stored names begin with
// `storedPrefix` ("" or ending in a backslash), or `name` alone. Patterns
// follow arcdig's wildcard rules; a '/' in them stands for the backslash.
bool isExcluded(const std::vector<std::string>& patterns, std::string_view storedPrefix, std::string_view name);

// True when the stored name `name` matches `pattern` by arcdig's wildcard
// rules, a '/' in the pattern standing for the backslash between folders,
// which stored names use and the user may not type.
bool matchesWithSlashes(std::string_view pattern, std::string_view name);

// Puts `files` into the order in which the original game looks names up;
// names equal under that order's fold are ordered by their bytes.
void sortForLookup(std::vector<SourceFile>& files);

// What is done with an archive already at ARCHIVE: an error, replaced by the
// packed folder, or updated (read, and replaced by itself with the folder's
// files added).
enum class ExistingArchive { Refuse, Replace, Update };
enum class Progress { Quiet, ListNames };

// What a repack takes from the archive it is to look like (--like): library
// name and base path, and the name, place and time of every member in use,
// sorted for lookup.
struct ModelArchive {
  struct Member {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t modified = 0;
  };
  std::string path;
  std::string libraryName;
  std::string basePath;
  slf::SLFHeader header;  // whose fields the loaders do not read a repack keeps
  std::vector<Member> members;
};

// Reads the model archive's header and records; throws slf::SLFError as loading
// an archive does.
ModelArchive readModelArchive(const std::string& path, platform::FileSystem& fileSystem);

// Gives every file whose stored name (under the lookup fold) and bytes equal
// a member of `model` that member's time as its kept time. Reads the compared
// bytes of both.
void keepModelTimes(const ModelArchive& model, std::vector<SourceFile>& files, platform::FileSystem& fileSystem);

// Compares files of the folder with members of an archive, a piece at a time.
class ByteComparer {
 public:
  explicit ByteComparer(platform::FileSystem& fileSystem);
  // True when the file holds exactly the `length` bytes at `offset` of
  // `archive` (whose path is `archivePath`). A file that cannot be opened or
  // ends early is not equal; packing it then reports why. A failed read of
  // either is thrown as "Error reading file '".
  bool sameBytes(const SourceFile& file, platform::InputFile& archive, const std::string& archivePath,
                 std::uint64_t offset, std::uint64_t length);

 private:
  platform::FileSystem& fileSystem_;
  std::vector<unsigned char> mine_;
  std::vector<unsigned char> theirs_;
};

// Where a library name or base path of a PackRequest came from: -n or -b,
// the model archive (--like), or arcpack's default, which an archive
// replaced with -f overrides with its own.
enum class IdentitySource { Given, Model, Default };

struct PackRequest {
  std::string archivePath;
  std::string folder;       // empty for a removal alone (--remove without FOLDER)
  std::string libraryName;  // stored as given; an update keeps the archive's
  std::string basePath;     // stored as given: empty or ending in a backslash; an update keeps the archive's
  IdentitySource libraryNameSource = IdentitySource::Given;
  IdentitySource basePathSource = IdentitySource::Given;
  ExistingArchive existing = ExistingArchive::Refuse;
  Progress progress = Progress::Quiet;
  std::optional<std::uint64_t> fixedTime;  // replaces every modification time
  std::vector<std::string> excludes;       // patterns of files and folders left out
  std::optional<ModelArchive> model;       // --like: where unchanged files' times come from
  std::vector<std::string> removes;        // --remove: patterns of members an update drops
};

// Files that the game does not read from archives (archives and programs,
// *.slf and *.exe, in a folder that holds the programs beside their
// archives; arcimg's export, *.png, *.sti.json and index.html) are most often
// among the files to be packed by mistake: one warning names them all and
// shows the --exclude options that leave out the kinds found.
void warnOfFilesTheGameSkips(const std::vector<SourceFile>& files, platform::Console& console);

// Walks the folder, then writes the archive: header, member data in record
// order, records. Before anything is written, refuseUnlessGameReady judges
// the archive as it will be. The archive appears under its name only when
// complete; an archive replaced with ExistingArchive::Replace survives every
// failure, as it is never rewritten in place, and is replaced where a link at
// archivePath leads. A file that changes while it is packed is refused.
// An archive replaced with -f keeps its library name and base path where the
// request's come from arcpack's defaults (-v says so); where --like's model
// changes them, a warning says so before anything is written.
// With ExistingArchive::Update, the archive is loaded first: its members that
// no file of the folder replaces and no --remove pattern matches are carried
// over (record time included), and its library name and base path stay; the
// old archive too survives every failure, in the same way. The archive is
// locked for the whole run (see lockExistingArchive).
void packFolder(const PackRequest& request, platform::FileSystem& fileSystem, platform::Console& console);

// What an update does: the members to write, and the names of the members
// that --remove patterns dropped, in stored order.
struct Merge {
  std::vector<SourceFile> members;
  std::vector<std::string> removed;
};

// An update's members: the members in use of `archive` whose names match
// one of `removes` (see matchesWithSlashes) are dropped, and a pattern that
// matches none is refused ("No member of '...' matches --remove '...'").
// Then each of `files` replaces the members in use of
// `archive` whose names equal its own under the lookup fold, or is added; the
// other members in use are carried over with their record times, read from
// the archive's open input through one OpenFileSource that they share. A
// file whose bytes equal the one member it would replace leaves that member
// as it is, time included (Change::Unchanged). Members the game skips (not in use) are left out.
// Refuses a carried-over member whose data lies outside the archive, whose
// name has no ending zero byte, or whose name arcdig would refuse to extract
// ("Unsafe name '...'", as for a walked file).
Merge mergeWithArchive(slf::ArchiveFile& archive, std::vector<SourceFile> files, const std::vector<std::string>& removes,
                       platform::FileSystem& fileSystem);

// The one way arcpack writes an archive, for packing and updating alike:
// sorts `files` into lookup order, lays them out, and has slf::Writer stream
// header, member data and records into one PendingFile at `outputPath`
// (archivePath, or where a link there leads) placed with `placement`, never
// rewriting an old file in place. Every refusal comes before the output file
// is created ("Can't create archive '" when it cannot be). The members'
// sources, the old archive among them, are let go before the archive takes
// its name: a system may refuse to replace a file that is open.
// `keptHeader`, when set, is the header (of the model archive, or of the
// archive being updated) whose fields neither loader reads are kept: sort
// marker, version, subdirectory flag and the bytes after them.
// `removedCount`, when set, is how many members --remove dropped, for the
// summary line of -v.
void writeArchive(const PackRequest& request, std::vector<SourceFile> files, platform::Placement placement,
                  const std::string& outputPath, platform::FileSystem& fileSystem, platform::Console& console,
                  const std::optional<slf::SLFHeader>& keptHeader = std::nullopt,
                  std::optional<std::size_t> removedCount = std::nullopt);

// --info: the archive's header, one "label<TAB>value" line per field, then a
// column-title line and one line per record in stored order: state, time,
// offset, length, name, separated by tabs. Texts from the archive are made
// safe for the console's display.
void printInfo(const std::string& archivePath, platform::FileSystem& fileSystem, platform::Console& console);

// A FILETIME as ISO 8601 in UTC: "2001-11-10T12:00:00Z", with seven digits
// of fractions of a second before the Z when they are not all zero.
std::string isoTime(std::uint64_t fileTime);

// The gate before an archive is written, given its header, its records and
// its size: the game-ready rules, and arcpack's own demands (names, library
// name and base path in printable ASCII; a base path that arcdig extracts
// into). Prints every error and warning on standard error, then throws
// PackError when there was an error.
void refuseUnlessGameReady(const std::string& archivePath, const slf::SLFHeader& header,
                           const std::vector<slf::RecordFacts>& records, std::uint64_t archiveSize,
                           platform::FileSystem& fileSystem, platform::Console& console);

struct CheckOptions {
  bool strict = false;     // warnings fail the check too
  bool showNotes = false;  // print the notes on fields neither loader reads
  const slf::UnicodeFolding* folding = &slf::unicodeFolding();
};

// "1 file, " or "2 files, ": `count` followed by the singular or plural text.
std::string counted(std::size_t count, const char* one, const char* many);

// --check: prints one line per finding of the game-ready rules on the
// archive (notes only when asked), then a summary line. Returns 1 when an
// error was found (with `strict`, also a warning), 0 otherwise. An archive
// that cannot be read is thrown as slf::SLFError, memory running out as
// PackError.
int checkArchive(const std::string& archivePath, const CheckOptions& options, platform::FileSystem& fileSystem,
                 platform::Console& console);

}  // namespace pack
