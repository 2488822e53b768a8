/*
 * Shared reporting around a program's run: errors are built into one string and written to
 * standard error in a single call, and runReportingLostOutput wraps a run's body so that lost
 * standard output is checked once, after the body returns, before the closing lines of an owned
 * window.
 */
#include "common/program.h"

#include "platform/terminal_text.h"

namespace common {

void reportError(platform::Console& console, std::string_view program, std::string_view message,
                 std::string_view hint) {
  // Only the message passes through terminalSafe; the program name and the hint are written as
  // given.
  std::string report(program);
  report += ": ";
  report += platform::terminalSafe(message, console.errDisplay());
  report += '\n';
  if (!hint.empty()) {
    report += hint;
    report += '\n';
  }
  console.writeErr(report);
}

std::string hintLine(std::string_view program, std::string_view helpOption) {
  std::string line("Try '");
  line.append(program).append(" ").append(helpOption).append("' for more information.\n");
  return line;
}

int runReportingLostOutput(platform::Console& console, std::string_view program, const std::function<int()>& body) {
  int status = body();
  // Output that could not be written is a failure, reported once, at the end.
  if (console.outputLost()) {
    reportError(console, program, "Error writing standard output");
    status = 1;
  }
  // This comes after the lost-output report, so the closing lines follow it and are worded by the
  // final status.
  if (console.ownsWindow()) holdOwnWindow(console, program, status);
  return status;
}

void holdOwnWindow(platform::Console& console, std::string_view program, int status) {
  std::string text("\n");
  text.append(program).append(status == 0 ? " has finished.\n" : " stopped: see the message above.\n");
  text.append(program).append(
      " is a console program. To run it with your own options, open a\n"
      "Command Prompt in the folder that holds your archives (type cmd into\n"
      "the address bar of its Explorer window and press Enter) and type the\n"
      "command there; readme.txt shows how.\n"
      "Press any key to close this window.\n");
  console.writeErr(text);
  console.readKey();
}

}  // namespace common
