// A file given to arcimg as its only argument, as Explorer passes a file
// dropped on the program: arcimg does with it what it is for.
#pragma once

#include <optional>
#include <string>

#include "arcimg/command_line.h"
#include "platform/platform.h"

namespace img {

// The command for `path` when it names an existing file that arcimg knows
// what to do with, writing beside it (replacing what an earlier drop wrote,
// and naming each file written):
//   ARCHIVE.slf    export -f -v -a ARCHIVE.slf -d ARCHIVE '*'
//   NAME.sti       export -f -v -d NAME NAME.sti
//   NAME.sti.json  import -f -v NAME.sti.json (NAME.sti beside the sidecar)
// Letter case is ignored. Nothing for anything else: the argument is then
// read as a command line.
std::optional<CommandLine> commandForDroppedFile(const std::string& path, platform::FileSystem& fileSystem);

}  // namespace img
