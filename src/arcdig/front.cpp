/*
 * Turns arcdig's argument vector into a CommandLine, then prints the usage, reports a command-line
 * error, or opens the archive once and lists or extracts every entry that each pattern matches,
 * pattern by pattern. parseCommandLine only reads the arguments; runCommandLine acts on its
 * outcome, and run wraps that in the lost-output check. Every step shares one Run, whose console
 * takes all output and whose file system the archive uses. During extraction, runFlags is shared
 * between runPatterns and extractEntry, which sets Overwrite for one confirmed entry and clears it
 * again.
 */
#include "arcdig/front.h"

#include <cstdint>
#include <list>

#include "common/program.h"
#include "platform/terminal_text.h"

namespace cli {
namespace {

constexpr std::string_view kProgram = "arcdig";

constexpr std::string_view kUsage =
    "arcdig 1.11 of November 10 2001, by the arcdig authors\n"
    "Extracts files from JA2 SLF archives\n"
    "Bug reports to the arcdig authors; see readme.txt for details.\n\n"
    "Usage: arcdig [-lnoj] file.slf file ... [-d exdir]\n\n"
    "  -l        list files (do not extract)\n"
    "  -n        never overwrite existing files\n"
    "  -o        overwrite files WITHOUT prompting\n"
    "  -j        junk paths (do not make directories)\n"
    "  file.slf  SLF archive\n"
    "  file ...  files to extract (case-insensitive); may use wildcards * and ?\n"
    "  -d exdir  put extracted files into directory exdir\n\n"
    "Examples:\n"
    "  arcdig bigitems.slf gun01.sti gun02.sti\n"
    "    extract files gun01.sti and gun02.sti from bigitems.slf\n"
    "  arcdig faces.slf *speck* -d myfaces\n"
    "    extract files speck.sti, face33\\speck.sti, etc., from faces.slf\n"
    "    and put them into directory myfaces\n"
    "  arcdig -l tilesets.slf 49\\*\n"
    "    list all files beginning with 49\\ in tilesets.slf\n";

// Only outcome and error are set; every other field keeps its default, so returning this drops
// whatever options were read before the failure.
CommandLine failure(std::string message) {
  CommandLine commandLine;
  commandLine.outcome = CommandLine::Outcome::Error;
  commandLine.error = std::move(message);
  return commandLine;
}

// Applies the option letters left to right; the first h or invalid letter
// decides the outcome. Returns false when it ended the reading.
bool applyOptionLetters(const std::string& letters, CommandLine& commandLine) {
  for (const char letter : letters) {
    switch (letter) {
      case 'h':
        commandLine.outcome = CommandLine::Outcome::Usage;
        return false;
      case 'j':
        commandLine.flags |= slf::JunkPaths;
        break;
      case 'l':
        commandLine.mode = RunMode::List;
        break;
      case 'n':
        commandLine.ask = AskMode::Never;
        break;
      case 'o':
        commandLine.flags |= slf::Overwrite;
        break;
      default:
        // This replaces the whole CommandLine, so letters applied earlier are lost: "lx" sets
        // List, then ends as the error "invalid option -- x".
        commandLine = failure(std::string("invalid option -- ") + letter);
        return false;
    }
  }
  return true;
}

// Fills the buffer with digits least significant first, then appends them in reverse; ten digits
// cover any 32-bit magnitude. Example: -305 gives magnitude 305, buffer '5','0','3', and the line
// gets "-305".
void appendDecimal(std::string& line, std::int32_t value) {
  char digits[12];
  std::size_t used = 0;
  const bool negative = value < 0;
  // Work in unsigned arithmetic so that the most negative value is exact.
  std::uint32_t magnitude =
      negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // A do-while, so a value of 0 still writes "0".
  do {
    digits[used++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) line += '-';
  while (used > 0) line += digits[--used];
}

// Appends `text` as terminalSafe shows it on `display`; a file or pipe gets
// it without a copy of its own.
void appendShown(std::string& out, std::string_view text, platform::TextDisplay display) {
  if (display == platform::TextDisplay::Verbatim) {
    out.append(text);
  } else {
    out += platform::terminalSafe(text, display);
  }
}

// `line` is the caller's buffer, cleared here and reused for each entry; the result looks like
// "gun01.sti   1234 bytes".
void listEntry(Run& run, const slf::SLFEntry& entry, std::string& line) {
  line.clear();
  appendShown(line, slf::fieldText(entry.name), run.console.outDisplay());
  line += "   ";
  appendDecimal(line, entry.length);
  line += " bytes\n";
  run.console.writeOut(line);
}

// An entry matched by several patterns is listed or extracted once per pattern.
void runPatterns(Run& run, const CommandLine& commandLine) {
  slf::SLFFlags runFlags = commandLine.flags;
  // The archive keeps its own copy of the flags, so extractEntry updates archive.flags together
  // with runFlags.
  slf::SLFArchive archive(commandLine.archivePath, runFlags, commandLine.outputDirectory, run.fileSystem);
  std::string line;
  for (const char* pattern : commandLine.patterns) {
    std::list<slf::SLFEntry> matches;
    archive.find(pattern, matches);
    for (const slf::SLFEntry& entry : matches) {
      if (commandLine.mode == RunMode::List) {
        listEntry(run, entry, line);
      } else {
        extractEntry(run, archive, entry, runFlags, commandLine.ask);
      }
    }
  }
}

// Usage exits with 0 before any archive is opened; a parse error exits with 1 through errorExit.
int runCommandLine(Run& run, int argc, const char* const* argv) {
  const CommandLine commandLine = parseCommandLine(argc, argv);
  switch (commandLine.outcome) {
    case CommandLine::Outcome::Usage:
      printUsage(run);
      return 0;
    case CommandLine::Outcome::Error:
      return errorExit(run, commandLine.error);
    case CommandLine::Outcome::Run:
      break;
  }
  try {
    runPatterns(run, commandLine);
  } catch (const slf::SLFError& error) {
    // The first SLFError ends the whole run; entries already handled stay done.
    common::reportError(run.console, kProgram, error.message);
    return 1;
  }
  return 0;
}

}  // namespace

// Every leading argument that starts with '-' is an option group, and the letters after each dash
// are pooled. The first other argument is the archive. Example: "-l -j a.slf x*" pools "lj", reads
// archive a.slf and takes one pattern.
CommandLine parseCommandLine(int argc, const char* const* argv, std::string_view systemHelp) {
  if (argc < 2) return failure("too few arguments");
  if (argc == 2 && !systemHelp.empty() && argv[1] == systemHelp) {
    CommandLine usage;
    usage.outcome = CommandLine::Outcome::Usage;
    return usage;
  }

  std::string letters;
  int archiveIndex = 1;
  // A "-d" placed before the archive is read here as the letter d and fails as an invalid option.
  while (archiveIndex < argc && argv[archiveIndex][0] == '-') {
    letters += argv[archiveIndex] + 1;
    ++archiveIndex;
  }

  CommandLine commandLine;
  if (!applyOptionLetters(letters, commandLine)) return commandLine;
  // The archive and at least one more argument must follow the options; "arcdig -l a.slf" fails,
  // because archiveIndex is 2 and argc is 3.
  if (argc - archiveIndex < 2) return failure("too few arguments");

  commandLine.archivePath = argv[archiveIndex];
  int index = archiveIndex + 1;
  for (; index < argc; ++index) {
    // The first "-d" ends the patterns, and arguments after its directory are ignored. "arcdig
    // a.slf -d out" passes the count check but yields no pattern, so it runs and does nothing.
    if (std::string_view(argv[index]) == "-d") break;
    commandLine.patterns.push_back(argv[index]);
  }
  if (index < argc) {
    if (index + 1 == argc) return failure("too few parameters");
    commandLine.outputDirectory = argv[index + 1];
  }
  return commandLine;
}

void printUsage(Run& run) { run.console.writeOut(kUsage); }

int errorExit(Run& run, std::string_view message) {
  platform::Console& console = run.console;
  // The message holds only what the user typed, so it is shown unchanged.
  std::string report("arcdig: ");
  report.append(message);
  report += '\n';
  console.writeErr(report);
  console.writeErr(common::hintLine(kProgram, "-h"));
  return 1;
}

int run(int argc, const char* const* argv, platform::Console& console, platform::FileSystem& fileSystem) {
  Run run(console, fileSystem);
  return common::runReportingLostOutput(console, kProgram, [&] { return runCommandLine(run, argc, argv); });
}

bool decideAnswer(int keyCode, bool defaultAnswer) {
  // Only the low byte is judged: 0x179 counts as 'y', and -1 becomes 255, which gives the default.
  switch (keyCode & 0xFF) {
    case 'N':
    case 'n':
      return false;
    case 'Y':
    case 'y':
      return true;
    default:
      return defaultAnswer;
  }
}

bool askYesNo(Run& run, bool defaultAnswer) {
  platform::Console& console = run.console;
  console.flushOut();  // the question must be visible before the key is read
  const bool answer = decideAnswer(console.readKey(), defaultAnswer);
  console.writeOut(answer ? "yes" : "no");
  return answer;
}

void extractEntry(Run& run, slf::SLFArchive& archive, const slf::SLFEntry& entry, slf::SLFFlags& runFlags,
                  AskMode ask) {
  platform::Console& console = run.console;
  const std::string_view name = slf::fieldText(entry.name);
  // Same display rule as appendShown, written straight to the console.
  if (console.outDisplay() == platform::TextDisplay::Verbatim) {
    console.writeOut(name);
  } else {
    console.writeOut(platform::terminalSafe(name, console.outDisplay()));
  }
  // False means the output file exists and Overwrite was off. The name is already on the line, so
  // the message continues it: "x.sti already exists. Overwrite? (y/n) no".
  if (!archive.extract(entry)) {
    console.writeOut(" already exists.");
    if (ask == AskMode::Ask) {
      console.writeOut(" Overwrite? (y/n) ");
      if (askYesNo(run, false)) {
        // Overwrite holds only for this retry. Clearing it from both runFlags and the archive
        // afterwards means the next existing file is asked about again.
        runFlags |= slf::Overwrite;
        archive.flags = runFlags;
        archive.extract(entry);  // with Overwrite set it writes or throws
        runFlags &= ~slf::Overwrite;
        archive.flags = runFlags;
      }
    }
  }
  // Ends the entry's line and flushes, so each entry shows as soon as it is done.
  console.writeOut("\n");
  console.flushOut();
}

}  // namespace cli
