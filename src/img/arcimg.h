// What arcimg's commands share: the run they report to, and the commands.
#pragma once

#include <string>
#include <string_view>

#include "img/command_line.h"
#include "platform/platform.h"
#include "slf/error.h"

namespace img {

// One run of the program: the system it works on and whether anything
// failed. A command that meets a problem with one image reports it here and
// goes on with the next; the run then ends with status 1.
class Run {
 public:
  Run(platform::Console& systemConsole, platform::FileSystem& systemFileSystem)
      : console(systemConsole), fileSystem(systemFileSystem) {}

  // Prints "arcimg: " and the message (and its hint line, if any) on
  // standard error, terminal-safe, and marks the run as failed.
  void report(const slf::SLFError& error);
  // Prints "arcimg: warning: " and the message on standard error,
  // terminal-safe; the run does not fail for it.
  void warn(std::string_view message);
  // Prints one line on standard output, terminal-safe.
  void say(std::string_view line);
  // Marks the run as failed without a message (one was given already).
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }

  platform::Console& console;
  platform::FileSystem& fileSystem;

 private:
  bool failed_ = false;
};

// The commands. Each reports what goes wrong with one image through `run`
// and goes on; what stops the whole command (an archive that cannot be read,
// say) is thrown as slf::SLFError.
void printInfo(const CommandLine& commandLine, Run& run);
void exportImages(const CommandLine& commandLine, Run& run);
void importImage(const CommandLine& commandLine, Run& run);

// The whole program: returns the process exit status.
int run(int argc, const char* const* argv, platform::Console& console, platform::FileSystem& fileSystem);

}  // namespace img
