// What arcimg's commands share: the run they report to, and the commands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "img/command_line.h"
#include "img/error.h"
#include "platform/platform.h"

namespace img {

// The image a piece of work reads or makes, so that an error of the STI
// core, which never names a file, is told with the image's name: "WHAT
// 'NAME': DETAIL", then `hint` as the line after it when it is not empty.
struct ImageAtHand {
  std::string what;  // "Damaged image" for an image read, "Can't make image" for one made
  std::string name;
  std::string hint = {};
};

// One run of the program: the system it works on and whether anything
// failed. A command that meets a problem with one image reports it here and
// goes on with the next; the run then ends with status 1.
class Run {
 public:
  Run(platform::Console& systemConsole, platform::FileSystem& systemFileSystem)
      : console(systemConsole), fileSystem(systemFileSystem) {}

  // Runs `work`, the work on one image or the whole command. What it
  // throws ends here: arcimg's Error, the archive reader's slf::SLFError
  // (its message and hint as they are) and the STI core's sti::FormatError
  // (told as an error of `image`; "Damaged image: DETAIL" without one) are
  // reported and the run marked as failed. Returns whether `work` completed.
  // Memory that runs out is not caught here: it ends the whole run.
  bool attempt(const std::function<void()>& work, const std::optional<ImageAtHand>& image = std::nullopt);
  // Prints "arcimg: " and the message (and its hint line, if any) on
  // standard error, terminal-safe, and marks the run as failed.
  void report(const Error& error);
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
// (Run::attempt) and goes on; what stops the whole command (an archive that
// cannot be read, say) is thrown.
void printInfo(const CommandLine& commandLine, Run& run);
void exportImages(const CommandLine& commandLine, Run& run);
void importImage(const CommandLine& commandLine, Run& run);

// The whole program: returns the process exit status.
int run(int argc, const char* const* argv, platform::Console& console, platform::FileSystem& fileSystem);

}  // namespace img
