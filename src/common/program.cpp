#include "common/program.h"

#include "platform/terminal_text.h"

namespace common {

void reportError(platform::Console& console, std::string_view program, std::string_view message,
                 std::string_view hint) {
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
  const int status = body();
  // Output that could not be written is a failure, reported once, at the end.
  if (!console.outputLost()) return status;
  reportError(console, program, "Error writing standard output");
  return 1;
}

}  // namespace common
