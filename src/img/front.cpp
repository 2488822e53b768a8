// The one place where arcimg's errors end: the command line is read, the
// command runs, and whatever it throws, or the work on one image throws, is
// reported here.
#include <new>

#include "img/arcimg.h"
#include "img/dropped.h"
#include "common/program.h"
#include "platform/terminal_text.h"
#include "slf/error.h"
#include "sti/sti.h"

#ifndef ARCDIG_VERSION
#error "ARCDIG_VERSION must be defined by the build"
#endif

namespace img {

namespace {

// With no image at hand the error reads "Damaged image: DETAIL". Otherwise it reads "WHAT 'NAME':
// DETAIL" with the image's hint; for imageMade("out.sti") that is "Can't make image 'out.sti':
// DETAIL".
Error wordingOf(const sti::FormatError& error, const std::optional<ImageAtHand>& image) {
  if (!image) return Error{std::string("Damaged image: ") + error.what()};
  return Error{image->what + " '" + image->name + "': " + error.what(), image->hint};
}

}  // namespace

// Only the three error kinds below are reported, and then false is returned. Anything else,
// std::bad_alloc for one, passes on to the caller; run catches that case.
bool Run::attempt(const std::function<void()>& work, const std::optional<ImageAtHand>& image) {
  try {
    work();
    return true;
  } catch (const Error& error) {
    report(error);
  } catch (const slf::SLFError& error) {
    report(Error{error.message, error.hint});
  } catch (const sti::FormatError& error) {
    report(wordingOf(error, image));
  }
  return false;
}

void Run::report(const Error& error) {
  common::reportError(console, "arcimg", error.message, error.hint);
  // Once set, failed_ makes the whole run exit with 1, even when later work succeeds.
  failed_ = true;
}

void Run::warn(std::string_view message) {
  // The message is made displayable by terminalSafe before it is written to the error stream.
  console.writeErr("arcimg: warning: " + platform::terminalSafe(message, console.errDisplay()) + "\n");
}

void Run::say(std::string_view line) {
  std::string text = platform::terminalSafe(line, console.outDisplay());
  text += '\n';
  console.writeOut(text);
}

namespace {

void runCommand(const CommandLine& commandLine, Run& run) {
  switch (commandLine.command) {
    case Command::Help:
      run.console.writeOut(kUsage);
      return;
    case Command::Version:
      run.console.writeOut("arcimg " ARCDIG_VERSION "\n");
      return;
    // A command line that could not be read prints its error and a pointer to --help, and marks
    // the run failed.
    case Command::Error:
      common::reportError(run.console, "arcimg", commandLine.error);
      run.console.writeErr(common::hintLine("arcimg", "--help"));
      run.fail();
      return;
    case Command::Info:
      return printInfo(commandLine, run);
    case Command::Export:
      return exportImages(commandLine, run);
    case Command::Import:
      return importImage(commandLine, run);
  }
}

}  // namespace

int run(int argc, const char* const* argv, platform::Console& console, platform::FileSystem& fileSystem) {
  return common::runReportingLostOutput(console, "arcimg", [&] {
    Run run(console, fileSystem);
    try {
      run.attempt([&] {
        // A file dropped on the program is its only argument.
        std::optional<CommandLine> dropped;
        // A single argument is tried as a dropped file first. When it gives nothing,
        // parseCommandLine reads the arguments as usual, and its throws are reported by attempt.
        if (argc == 2) dropped = commandForDroppedFile(argv[1], fileSystem);
        runCommand(dropped ? *dropped : parseCommandLine(argc, argv), run);
      });
    } catch (const std::bad_alloc&) {
      run.report(Error{std::string(common::kOutOfMemory)});
    }
    // The exit code is 0 only when nothing was reported.
    return run.failed() ? 1 : 0;
  });
}

}  // namespace img
