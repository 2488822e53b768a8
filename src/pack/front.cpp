/*
 * Turns arcpack's arguments into one action and carries it out. Parser receives each option and
 * operand from common::scanOptions through its OptionReader callbacks and records them in a
 * CommandLine. After the scan it rejects conflicting options and wrong operand counts, and it may
 * switch the action to Check or Info. runCommandLine dispatches on that action; a Pack either
 * shows an archive given alone, packs a folder given alone beside itself, or builds a PackRequest
 * and hands it to packFolder. A PackError or slf::SLFError thrown during dispatch becomes one
 * error report with status 1.
 */
#include "pack/front.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "common/options.h"
#include "common/program.h"
#include "platform/terminal_text.h"

#ifndef ARCDIG_VERSION
#error "ARCDIG_VERSION must be defined by the build"
#endif

namespace pack {
namespace {

// Written unchanged to standard output for -h/--help; nothing in this file reads its text
// otherwise.
constexpr std::string_view kUsage =
    "Usage: arcpack [OPTION]... ARCHIVE FOLDER\n"
    "  or:  arcpack [OPTION]... FOLDER   (into FOLDER.slf beside the folder)\n"
    "  or:  arcpack ARCHIVE   (an existing *.slf alone: --info, then --check)\n"
    "  or:  arcpack --update [OPTION]... ARCHIVE FOLDER\n"
    "  or:  arcpack --remove=PATTERN... ARCHIVE\n"
    "  or:  arcpack --check [-v] [--strict] ARCHIVE\n"
    "  or:  arcpack --info ARCHIVE\n"
    "Pack every file below FOLDER into the SLF archive ARCHIVE so that both of the\n"
    "game's loaders, the original game and the current engine, find each file\n"
    "under its name; or check ARCHIVE for what the loaders would refuse, miss or\n"
    "misread.\n"
    "\n"
    "  -n, --library-name=NAME  library name stored in the archive\n"
    "                           (default: ARCHIVE's file name)\n"
    "  -b, --base-path=PATH     base path stored in the archive (default: FOLDER's\n"
    "                           own name and a backslash; '' for none)\n"
    "  -f, --force              replace an existing ARCHIVE, keeping its library\n"
    "                           name and base path unless -n, -b or --like say\n"
    "                           otherwise\n"
    "  -v, --verbose            print each stored name as it is added, and at the\n"
    "                           end the number of files and bytes written (with\n"
    "                           --update, files added, replaced and unchanged,\n"
    "                           and with --remove, members removed);\n"
    "                           with --check, print the notes too\n"
    "  -u, --update             add the files below FOLDER to ARCHIVE, replacing\n"
    "                           the members they match unless the bytes are the\n"
    "                           same; ARCHIVE's header stays\n"
    "      --like=ORIG          take library name, base path and the header\n"
    "                           fields the loaders ignore from the archive ORIG,\n"
    "                           and the time of each file that ORIG holds\n"
    "                           unchanged, so that a repack comes out the same\n"
    "      --exclude=PATTERN    leave out files and folders whose stored name or\n"
    "                           own name matches PATTERN (* and ?; repeatable)\n"
    "      --remove=PATTERN     with --update, or alone on ARCHIVE: drop the\n"
    "                           members whose stored name matches PATTERN (* and\n"
    "                           ?; repeatable); a file of FOLDER that matches is\n"
    "                           not added, and a PATTERN that matches no member\n"
    "                           stops the run with ARCHIVE unchanged\n"
    "      --check              report what the loaders would do with ARCHIVE\n"
    "      --strict             with --check, fail on warnings too\n"
    "      --info               print ARCHIVE's header and records, tab-separated\n"
    "  -h, --help               print this help and exit\n"
    "      --version            print the version and exit\n"
    "\n"
    "Game-ready: arcpack writes only what both loaders load; --check reports\n"
    "  error    no entries, or text that is not UTF-8      current engine\n"
    "  error    more than 65535 records in use             original game\n"
    "  error    names in folders under an empty base path  original game\n"
    "  error    records out of lookup order                original game\n"
    "  error    names equal apart from letter case         both\n"
    "  error    names equal under Unicode folding and NFC  current engine\n"
    "  error    base path not ending in a backslash        both\n"
    "  error    member data outside the file               both\n"
    "  warning  folder part over 89 bytes, file name over\n"
    "           59, extension over 5, whole path over 255  original game\n"
    "  warning  bytes outside ASCII                        original game\n"
    "  warning  a name Windows cannot create: with one of\n"
    "           < > : \" | ? *, ending in a dot or a space,\n"
    "           or a device name (CON, nul.txt, COM1...)   arcdig on Windows\n"
    "  note     fields neither loader reads (with -v)\n"
    "arcpack also refuses names, library names and base paths outside printable\n"
    "ASCII, names Windows cannot create, and a base path that arcdig would not\n"
    "extract into.\n"
    "\n"
    "Files the game does not read from archives (*.slf, *.exe, *.png, *.sti.json,\n"
    "*.html) below FOLDER are named in a warning; --exclude leaves them out.\n"
    "When SOURCE_DATE_EPOCH is set (seconds since 1970), it replaces every file's\n"
    "modification time, so the same folder always gives the same archive.\n"
    "Exit status: 0 on success (with --check: no error found, and with --strict no\n"
    "warning either), 1 otherwise.\n";

constexpr std::string_view kProgram = "arcpack";

// Each spec below carries one of these ids, which Parser::option casts back; apply has a case for
// every enumerator.
enum OptionId : int {
  LibraryName, BasePath, Force, Verbose, Check, Strict, Help, Version, Update, Like, Exclude, Info, Remove
};

// --check and --info take an optional value: ARCHIVE is their operand, and
// may also be joined to the option with '=' (--check ARCHIVE, --check=ARCHIVE).
constexpr common::OptionSpec kOptions[] = {
    {'n', "library-name", common::OptionValue::Required, LibraryName},
    {'b', "base-path", common::OptionValue::Required, BasePath},
    {'f', "force", common::OptionValue::None, Force},
    {'v', "verbose", common::OptionValue::None, Verbose},
    {'\0', "check", common::OptionValue::Optional, Check},
    {'\0', "strict", common::OptionValue::None, Strict},
    {'h', "help", common::OptionValue::None, Help},
    {'\0', "version", common::OptionValue::None, Version},
    {'u', "update", common::OptionValue::None, Update},
    {'\0', "like", common::OptionValue::Required, Like},
    {'\0', "exclude", common::OptionValue::Required, Exclude},
    {'\0', "info", common::OptionValue::Optional, Info},
    {'\0', "remove", common::OptionValue::Required, Remove},
};

// Lives for one parse only: the flags checking_, informing_ and archiveJoined_ are filled while
// scanning and read once afterwards by checkOperands.
class Parser final : private common::OptionReader {
 public:
  Parser(int argc, const char* const* argv, std::string_view systemHelp)
      : argc_(argc), argv_(argv), systemHelp_(systemHelp) {}

  // An error from the scan wins over everything else; operand checks run only while the action is
  // still Pack, and they may turn it into Check, Info or Error.
  CommandLine parse() {
    std::optional<std::string> error =
        common::scanOptions(argc_, argv_, kOptions, std::size(kOptions), *this, {systemHelp_, Help});
    if (error) {
      failWith(std::move(*error));
    } else if (!finished()) {
      checkOperands();
    }
    return std::move(result_);
  }

 private:
  // Only Help and Version move the action off Pack during the scan, so after either of them the
  // operands are not checked at all.
  bool finished() const { return result_.action != CommandLine::Action::Pack; }

  void failWith(std::string message) {
    result_.action = CommandLine::Action::Error;
    result_.error = std::move(message);
  }

  // An option without a value is applied with an empty string; for --check or --info given alone,
  // that empty archive is later replaced by the operand.
  bool option(const common::FoundOption& found) override {
    // The last --check or --info says whether ARCHIVE was joined to it.
    const auto id = static_cast<OptionId>(found.option.id);
    if (id == Check || id == Info) archiveJoined_ = found.afterEquals;
    apply(id, found.value.value_or(std::string()));
    return !finished();
  }

  // Operands are kept in the order given and never refused here; their count is judged after the
  // scan.
  bool operand(std::string_view argument) override {
    result_.operands.emplace_back(argument);
    return true;
  }

  // Options that take one value keep the last one given, while --exclude and --remove accumulate.
  // --check and --info write the same archive field, but each sets its own flag, so findConflict
  // rejects the pair.
  void apply(OptionId id, std::string value) {
    switch (id) {
      case LibraryName:
        result_.libraryName = std::move(value);
        break;
      case BasePath:
        result_.basePath = std::move(value);
        break;
      case Force:
        // Overridden by makeRequest with Update whenever --update or --remove is given.
        result_.existing = ExistingArchive::Replace;
        break;
      case Verbose:
        // Also serves --check, where runCommandLine reads ListNames as "show notes".
        result_.progress = Progress::ListNames;
        break;
      case Check:
        result_.archive = std::move(value);
        checking_ = true;
        break;
      case Strict:
        result_.strict = true;
        break;
      case Help:
        result_.action = CommandLine::Action::Help;
        break;
      case Version:
        result_.action = CommandLine::Action::Version;
        break;
      case Update:
        result_.update = true;
        break;
      case Like:
        result_.likePath = std::move(value);
        break;
      case Exclude:
        result_.excludes.push_back(std::move(value));
        break;
      case Info:
        result_.archive = std::move(value);
        informing_ = true;
        break;
      case Remove:
        result_.removes.push_back(std::move(value));
        break;
    }
  }

  // Options that ask for two different things at once.
  bool findConflict() {
    // Only the first clashing pair in table order is reported, worded with the first index's
    // option first: --remove with --check gives "option '--remove' cannot be used with '--check'".
    const CommandLine& given = result_;
    const std::pair<bool, const char*> uses[] = {
        {checking_, "check"},
        {informing_, "info"},
        {given.update, "update"},
        {given.likePath.has_value(), "like"},
        {given.libraryName.has_value(), "library-name"},
        {given.basePath.has_value(), "base-path"},
        {!given.removes.empty(), "remove"},
    };
    // Pairs of indexes into `uses` that exclude each other.
    constexpr std::pair<int, int> kConflicts[] = {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}, {2, 5},
                                                  {6, 0}, {6, 1}, {6, 3}, {6, 4}, {6, 5}};
    for (const auto& [first, second] : kConflicts) {
      if (uses[first].first && uses[second].first) {
        failWith(std::string("option '--") + uses[first].second + "' cannot be used with '--" + uses[second].second +
                 "'");
        return true;
      }
    }
    return false;
  }

  // Order matters: conflicts come first, so --check --update fails as a conflict rather than on
  // its operands. One operand without --update is accepted here and resolved by runCommandLine;
  // --update --remove with only ARCHIVE is accepted too.
  void checkOperands() {
    if (findConflict()) return;
    if (checking_ || informing_) return checkArchiveOperand();
    const std::vector<std::string>& operands = result_.operands;
    if (operands.size() > 2) return failWith("extra operand '" + operands[2] + "'");
    const bool removing = !result_.removes.empty();
    if (operands.empty()) {
      failWith(removing && !result_.update ? "missing ARCHIVE" : "missing ARCHIVE and FOLDER");
    } else if (operands.size() == 1 && result_.update && !removing) {
      failWith("missing FOLDER after '" + operands[0] + "'");
    } else if (operands.size() == 2 && removing && !result_.update) {
      failWith("option '--remove' takes FOLDER only with '--update'");
    }
  }

  // --check and --info take ARCHIVE as their one operand, unless it was
  // joined to the option (--check=ARCHIVE).
  void checkArchiveOperand() {
    std::vector<std::string>& operands = result_.operands;
    // With --check=a.slf no operand may follow; with --check a.slf the single operand is the
    // archive.
    const std::size_t expected = archiveJoined_ ? 0 : 1;
    if (operands.size() > expected) return failWith("extra operand '" + operands[expected] + "'");
    if (operands.size() < expected) {
      return failWith(std::string("missing ARCHIVE after '--") + (checking_ ? "check" : "info") + "'");
    }
    // Replaces the empty string that apply stored for the unjoined option.
    if (!archiveJoined_) result_.archive = operands.front();
    result_.action = checking_ ? CommandLine::Action::Check : CommandLine::Action::Info;
  }

  int argc_;
  const char* const* argv_;
  std::string_view systemHelp_;
  bool checking_ = false;
  bool informing_ = false;
  bool archiveJoined_ = false;  // --check=ARCHIVE or --info=ARCHIVE
  CommandLine result_;
};

// ARCHIVE and FOLDER the wrong way round: ARCHIVE is a folder and FOLDER is
// not, or FOLDER is a file named like an archive.
bool operandsLookSwapped(const CommandLine& commandLine, platform::FileSystem& fileSystem) {
  // Both paths are inspected, so "arcpack maps maps.slf", with maps a folder and maps.slf an
  // existing file, is flagged on either test.
  const std::vector<std::string>& operands = commandLine.operands;
  if (operands.size() < 2) return false;
  const platform::PathKind archive = fileSystem.inspect(operands[0]).kind;
  const platform::PathKind folder = fileSystem.inspect(operands[1]).kind;
  return (archive == platform::PathKind::Directory && folder != platform::PathKind::Directory) ||
         (slf::endsWithFolded(operands[1], ".slf") && folder == platform::PathKind::RegularFile);
}

constexpr std::string_view kSwappedHint =
    "The archive comes first, then the folder: arcpack [OPTION]... ARCHIVE FOLDER";

// Returns 1 so callers can return its result directly as the exit status.
int reportCommandLineError(platform::Console& console, const std::string& message) {
  common::reportError(console, kProgram, message);
  console.writeErr(common::hintLine(kProgram, "--help"));
  return 1;
}

PackRequest makeRequest(const CommandLine& commandLine, const char* sourceDateEpoch,
                        platform::FileSystem& fileSystem) {
  // Requires at least one operand, which checkOperands and runCommandLine guarantee before this is
  // called.
  PackRequest request;
  request.archivePath = commandLine.operands[0];
  if (commandLine.operands.size() > 1) request.folder = commandLine.operands[1];  // none for --remove alone
  // --remove without --update still works on the existing archive, so it counts as an update.
  const bool updating = commandLine.update || !commandLine.removes.empty();
  // Parsed before the model archive is read, so a malformed SOURCE_DATE_EPOCH is reported first.
  request.fixedTime = parseSourceDateEpoch(sourceDateEpoch);
  if (commandLine.likePath) request.model = readModelArchive(*commandLine.likePath, fileSystem);
  // A source is recorded only for names not given on the command line, saying whether the name
  // came from --like or from a default.
  const IdentitySource unnamed = request.model ? IdentitySource::Model : IdentitySource::Default;
  if (commandLine.libraryName) {
    request.libraryName = *commandLine.libraryName;
  } else {
    request.libraryName = request.model ? request.model->libraryName : defaultLibraryName(request.archivePath);
    request.libraryNameSource = unnamed;
  }
  if (commandLine.basePath) {
    request.basePath = normaliseBasePath(*commandLine.basePath);
  } else if (request.model) {
    request.basePath = request.model->basePath;
    request.basePathSource = unnamed;
  } else if (!updating) {  // an update keeps the archive's own
    request.basePath = defaultBasePath(request.folder, fileSystem);
    request.basePathSource = unnamed;
  }
  request.existing = updating ? ExistingArchive::Update : commandLine.existing;
  request.removes = commandLine.removes;
  request.progress = commandLine.progress;
  request.excludes = commandLine.excludes;
  // One byte of each text field is reserved, so the limit is one under slf::kTextFieldSize; the
  // base path is measured after normalising, so an appended backslash counts.
  constexpr std::size_t kMaxText = slf::kTextFieldSize - 1;
  if (request.libraryName.size() > kMaxText) {
    throw PackError{"Library name longer than 255 bytes '" + request.libraryName + "'"};
  }
  if (request.basePath.size() > kMaxText) {
    throw PackError{"Base path longer than 255 bytes '" + request.basePath + "'"};
  }
  return request;
}

// The last component of `path`, trailing separators and a drive prefix
// aside; empty for a root, ".", ".." and a drive alone.
std::string ownName(const std::string& path) {
  // Traces: "maps/" gives "maps"; "C:\mods\maps" gives "maps"; "C:maps" gives "maps"; "C:", "/"
  // and ".." give "".
  std::size_t end = path.find_last_not_of("\\/");
  if (end == std::string::npos) return std::string();
  const std::size_t separator = path.find_last_of("\\/", end);
  std::size_t start = separator == std::string::npos ? 0 : separator + 1;
  // A drive prefix is stripped only when no separator precedes the name, as in "C:maps".
  if (start == 0 && end >= 1 && path[1] == ':') start = 2;
  if (start > end) return std::string();
  const std::string name = path.substr(start, end + 1 - start);
  return name == "." || name == ".." ? std::string() : name;
}

}  // namespace

// A fresh Parser per call, so no flags carry over between parses.
CommandLine parseCommandLine(int argc, const char* const* argv, std::string_view systemHelp) {
  return Parser(argc, argv, systemHelp).parse();
}

// "dir/Data.slf" gives "Data.slf", and so does "C:Data.slf"; the extension is kept. The drive is
// cut only when there is no separator, since one would already have removed it.
std::string defaultLibraryName(const std::string& archivePath) {
  const std::size_t separator = archivePath.find_last_of("\\/");
  std::string name = separator == std::string::npos ? archivePath : archivePath.substr(separator + 1);
  if (separator == std::string::npos && name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  return name;
}

// "Data/Maps" becomes "Data\Maps\"; an empty path stays empty, meaning no base path; one already
// ending in a backslash is unchanged.
std::string normaliseBasePath(std::string basePath) {
  for (char& c : basePath) {
    if (c == '/') c = '\\';
  }
  if (!basePath.empty() && basePath.back() != '\\') basePath += '\\';
  return basePath;
}

// For "." or ".." the last component of the absolute path is used; when even that is empty, as for
// a root, failNaming is called with a hint to give -b.
std::string defaultBasePath(const std::string& folder, platform::FileSystem& fileSystem) {
  std::string name = ownName(folder);
  if (name.empty()) {
    if (const std::optional<std::string> absolute = fileSystem.absolutePath(folder)) name = ownName(*absolute);
  }
  if (name.empty()) failNaming("Folder without a name to store as base path (give one with -b) '", folder);
  return name + '\\';
}

std::optional<std::uint64_t> parseSourceDateEpoch(const char* value) {
  // Null or empty means no fixed time, and each file keeps its own modification time.
  if (value == nullptr || *value == '\0') return std::nullopt;
  // Beyond this many seconds a FILETIME no longer fits in 64 bits.
  constexpr std::uint64_t kLatest = UINT64_MAX / 10000000u - platform::kUnixEpochInFileTimeSeconds;
  std::uint64_t seconds = 0;
  for (const char* at = value; *at != '\0'; ++at) {
    // Only decimal digits are accepted, with no sign or spaces. The test keeps seconds * 10 +
    // digit at or below kLatest before multiplying, so the accumulator never wraps.
    if (*at < '0' || *at > '9' || seconds > (kLatest - static_cast<unsigned>(*at - '0')) / 10) {
      throw PackError{std::string("Invalid SOURCE_DATE_EPOCH '") + value + "'"};
    }
    seconds = seconds * 10 + static_cast<unsigned>(*at - '0');
  }
  // For example, "86400" yields the FILETIME of one day after the Unix epoch.
  return platform::fileTimeFromUnix(static_cast<std::int64_t>(seconds), 0);
}

namespace {

// Where a folder given alone is packed: FOLDER.slf in its parent folder, the
// path derived from the folder's own ("maps/" gives "maps.slf", "C:\mods\maps"
// "C:\mods\maps.slf"), or from its absolute path for "." and "..".
std::string archiveBesideFolder(const std::string& folder, platform::FileSystem& fileSystem) {
  std::string path = folder;
  // An unresolvable absolute path becomes empty and falls into the error below.
  if (ownName(path).empty()) path = fileSystem.absolutePath(folder).value_or(std::string());
  if (ownName(path).empty()) {
    throw PackError{"Folder without a name to name its archive after '" + folder + "'",
                    "Name the archive: arcpack [OPTION]... ARCHIVE FOLDER"};
  }
  // Trailing separators are dropped so "maps/" gives "maps.slf" and not "maps/.slf".
  path.erase(path.find_last_not_of("\\/") + 1);
  return path + ".slf";
}

// An archive as the only argument (one dropped on the program, as Explorer
// passes it): an existing file named *.slf.
bool isArchiveGivenAlone(const CommandLine& commandLine, platform::FileSystem& fileSystem) {
  // Counts only operands; runCommandLine also requires argc == 2, so any option, even -v, turns
  // this path off.
  return commandLine.operands.size() == 1 && slf::endsWithFolded(commandLine.operands[0], ".slf") &&
         fileSystem.inspect(commandLine.operands[0]).kind == platform::PathKind::RegularFile;
}

// Such an archive is shown as --info shows it, then checked as --check
// checks it; the status is the check's.
int showArchiveGivenAlone(const std::string& archive, platform::FileSystem& fileSystem, platform::Console& console) {
  // printInfo runs first, so an archive it cannot read throws before any check; the default
  // CheckOptions are neither strict nor showing notes.
  printInfo(archive, fileSystem, console);
  console.writeOut("\n");
  return checkArchive(archive, CheckOptions{}, fileSystem, console);
}

// The one report of a failed run, arcpack's own errors and the format
// core's alike: the message, then the hint, and where the operands look
// swapped the hint that says their order.
int reportError(const CommandLine& commandLine, const std::string& message, std::string hint,
                platform::Console& console, platform::FileSystem& fileSystem) {
  // Only a Pack run gets the order hint; failures of --check and --info keep their own hint. A
  // newline is added only when a hint already exists.
  if (commandLine.action == CommandLine::Action::Pack && operandsLookSwapped(commandLine, fileSystem)) {
    hint += hint.empty() ? "" : "\n";
    hint += kSwappedHint;
  }
  common::reportError(console, kProgram, message, hint);
  return 1;
}

int runCommandLine(int argc, const char* const* argv, const char* sourceDateEpoch, platform::Console& console,
                   platform::FileSystem& fileSystem) {
  // Parsing stays outside the try: command-line problems arrive as Action::Error and never as
  // exceptions.
  const CommandLine commandLine = parseCommandLine(argc, argv);
  try {
    switch (commandLine.action) {
      case CommandLine::Action::Help:
        console.writeOut(kUsage);
        return 0;
      case CommandLine::Action::Version:
        console.writeOut("arcpack " ARCDIG_VERSION "\n");
        return 0;
      case CommandLine::Action::Error:
        return reportCommandLineError(console, commandLine.error);
      case CommandLine::Action::Check: {
        CheckOptions options;
        options.strict = commandLine.strict;
        options.showNotes = commandLine.progress == Progress::ListNames;
        return checkArchive(commandLine.archive, options, fileSystem, console);
      }
      case CommandLine::Action::Info:
        printInfo(commandLine.archive, fileSystem, console);
        return 0;
      case CommandLine::Action::Pack: {
        // argc == 2 means exactly one argument after the program name, so no option was given.
        if (argc == 2 && isArchiveGivenAlone(commandLine, fileSystem)) {
          return showArchiveGivenAlone(commandLine.operands[0], fileSystem, console);
        }
        // A copy, so the inserted archive path never reaches commandLine, which reportError later
        // inspects with the operands as typed.
        CommandLine packing = commandLine;
        // One operand without --remove can only be a folder here, since checkOperands already
        // rejected one operand with --update alone.
        if (packing.operands.size() == 1 && packing.removes.empty()) {
          // A folder alone (dropped on the program, say) is packed beside itself.
          if (fileSystem.inspect(packing.operands[0]).kind != platform::PathKind::Directory) {
            return reportCommandLineError(console, "missing FOLDER after '" + packing.operands[0] + "'");
          }
          // "maps/" becomes the operands "maps.slf" and "maps/", and makeRequest then defaults the
          // base path to "maps\".
          packing.operands.insert(packing.operands.begin(), archiveBesideFolder(packing.operands[0], fileSystem));
        }
        // makeRequest runs inside the try, so its length and naming errors are reported like
        // packing errors.
        packFolder(makeRequest(packing, sourceDateEpoch, fileSystem), fileSystem, console);
        return 0;
      }
    }
  } catch (const PackError& error) {
    return reportError(commandLine, error.message, error.hint, console, fileSystem);
  } catch (const slf::SLFError& error) {
    return reportError(commandLine, error.message, error.hint, console, fileSystem);
  }
  return 1;
}

}  // namespace

// Entry point: sourceDateEpoch is the raw SOURCE_DATE_EPOCH text, null or empty meaning unset, and
// the whole run goes through common::runReportingLostOutput.
int run(int argc, const char* const* argv, const char* sourceDateEpoch, platform::Console& console,
        platform::FileSystem& fileSystem) {
  return common::runReportingLostOutput(
      console, kProgram, [&] { return runCommandLine(argc, argv, sourceDateEpoch, console, fileSystem); });
}

}  // namespace pack
