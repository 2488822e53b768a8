// arcdig's front end: reading its argument vector, the usage text, the
// listing loop and the extraction step with its overwrite question. arcpack
// and arcimg have their own (src/arcpack, src/arcimg); what the three share (the
// error report, the hint line, the lost-output check) is in src/common.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "slf/archive.h"

namespace cli {

// One run of arcdig: the console it reports to and the file system it works
// on, made once in run() and handed to every step as its first argument.
class Run {
 public:
  Run(platform::Console& systemConsole, platform::FileSystem& systemFileSystem)
      : console(systemConsole), fileSystem(systemFileSystem) {}

  platform::Console& console;
  platform::FileSystem& fileSystem;
};

enum class RunMode { Extract, List };
enum class AskMode { Ask, Never };

// What the command line asks for. `archivePath`, `patterns` refer to the
// argument texts themselves.
struct CommandLine {
  enum class Outcome { Run, Usage, Error };
  Outcome outcome = Outcome::Run;
  std::string error;  // the message when outcome is Error
  slf::SLFFlags flags = 0;
  RunMode mode = RunMode::Extract;
  AskMode ask = AskMode::Ask;
  const char* archivePath = nullptr;
  std::vector<const char*> patterns;
  std::string outputDirectory;
};

// `systemHelp` (the system's own way to ask for help, "/?" on Windows, where
// no archive can have that name) given alone asks for the usage, as -h does.
CommandLine parseCommandLine(int argc, const char* const* argv,
                             std::string_view systemHelp = platform::systemHelpArgument());

void printUsage(Run& run);

// Reports a command-line error with its hint line; returns the exit status 1
// with which the caller ends the run.
int errorExit(Run& run, std::string_view message);

// The whole run: returns the process exit status. An slf::SLFError is
// reported here, once; output that could not be written is reported at the
// end of the run and makes the status 1.
int run(int argc, const char* const* argv, platform::Console& console,
        platform::FileSystem& fileSystem);

// The answer to the overwrite question for one key code: only its low 8 bits
// count; y/Y is yes, n/N is no, anything else (including -1) the default.
bool decideAnswer(int keyCode, bool defaultAnswer);

// Reads one key, writes "yes" or "no" (no line end, no flush), returns it.
bool askYesNo(Run& run, bool defaultAnswer);

// Extracts one matched entry, reporting an existing output file and, in ask
// mode, asking whether to replace it. Lets slf::SLFError pass.
void extractEntry(Run& run, slf::SLFArchive& archive, const slf::SLFEntry& entry, slf::SLFFlags& runFlags,
                  AskMode ask);

}  // namespace cli
