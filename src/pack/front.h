// arcpack's command line: GNU-style options, the usage text, and the one
// place where its errors are reported.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pack/error.h"
#include "pack/pack.h"
#include "platform/platform.h"

namespace pack {

struct CommandLine {
  enum class Action { Pack, Check, Info, Help, Version, Error };
  Action action = Action::Pack;
  std::string error;  // the message when action is Error
  std::optional<std::string> libraryName;
  std::optional<std::string> basePath;
  ExistingArchive existing = ExistingArchive::Refuse;
  Progress progress = Progress::Quiet;  // with --check: show the notes
  bool strict = false;
  std::string archive;  // --check and --info: the archive to read
  std::vector<std::string> operands;  // ARCHIVE FOLDER
  bool update = false;                   // --update: ARCHIVE is updated, not replaced
  std::optional<std::string> likePath;   // --like: the archive a repack takes after
  std::vector<std::string> excludes;     // --exclude, in the order given
  std::vector<std::string> removes;      // --remove, in the order given
};

// Options and operands may come in any order until "--"; short options may
// be grouped (-fv), and a value may follow its option as the next argument or
// joined to it (-nNAME, --library-name=NAME). --help and --version end the
// reading where they stand, and so does `systemHelp` (the system's own way
// to ask for help, "/?" on Windows) when it is not empty.
CommandLine parseCommandLine(int argc, const char* const* argv,
                             std::string_view systemHelp = platform::systemHelpArgument());

// The library name stored by default: ARCHIVE without its folders.
std::string defaultLibraryName(const std::string& archivePath);

// The base path as stored: '/' becomes '\', and a backslash is added to a
// path that does not end in one.
std::string normaliseBasePath(std::string basePath);

// The base path stored when none is given: the packed folder's own name and
// a backslash, as the game's own archives are laid out (maps.slf holds
// maps\ and the names below it). For ".", ".." or a path ending in them the
// name comes from the folder's absolute path. Throws PackError, asking for
// -b, when the folder has no name (a root) or it cannot be found.
std::string defaultBasePath(const std::string& folder, platform::FileSystem& fileSystem);

// The time that SOURCE_DATE_EPOCH (seconds since 1970 as a decimal number)
// stands for, in FILETIME units; nothing when it is unset or empty. Throws
// PackError when it is anything else.
std::optional<std::uint64_t> parseSourceDateEpoch(const char* value);

// The whole run: returns the process exit status. `sourceDateEpoch` is the
// value of that environment variable, or nullptr.
int run(int argc, const char* const* argv, const char* sourceDateEpoch, platform::Console& console,
        platform::FileSystem& fileSystem);

}  // namespace pack
