// arcimg's command line: a command word, then GNU-style options and operands
// in any order until "--"; the usage text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace img {

enum class Command { Info, Export, Import, Help, Version, Error };

struct CommandLine {
  Command command = Command::Error;
  std::string error;                   // the message when command is Error
  std::optional<std::string> archive;  // -a: operands are patterns over its stored names
  std::string directory;               // -d: where export writes; empty for the current folder
  std::optional<std::string> output;   // -o: the STI file import writes
  bool force = false;                  // -f: existing output files are replaced
  bool verbose = false;                // -v: each file written is named
  bool remap = false;                  // --remap: RGB pictures are mapped onto the palette
  std::optional<std::string> palette;  // --palette: a new image's palette, from an STI or GIMP palette file
  std::vector<std::string> operands;   // after the command word, in the order given
};

// The command is the first argument that is not an option. Short options
// group (-fv); a value follows its option as the next argument or joined to
// it (-dout, --directory=out). --help and --version end the reading where
// they stand, and so does `systemHelp` (the system's own way to ask for
// help, "/?" on Windows) when it is not empty. An option that the command
// does not use is an error.
CommandLine parseCommandLine(int argc, const char* const* argv,
                             std::string_view systemHelp = platform::systemHelpArgument());

extern const std::string_view kUsage;

}  // namespace img
