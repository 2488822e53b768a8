/*
 * Writes standard output and standard error through C stdio. The constructor picks each stream's
 * display and the buffering of stdout. Once noteStandardOutputClosed sets the file-wide flag, any
 * later non-empty write is remembered, and outputLost reports it together with flush and stream
 * errors. writeErr flushes stdout first, so the two streams keep their order.
 */
#include "platform/stdio_console.h"

#include <cstdio>

namespace platform {
namespace {
bool standardOutputClosed = false;
}  // namespace

void StdioConsole::noteStandardOutputClosed() { standardOutputClosed = true; }

StdioConsole::StdioConsole(bool outIsTerminal, bool errIsTerminal, TextDisplay terminalDisplay)
    : outDisplay_(outIsTerminal ? terminalDisplay : TextDisplay::Verbatim),
      errDisplay_(errIsTerminal ? terminalDisplay : TextDisplay::Verbatim) {
  if (outIsTerminal) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    // Supplied, because some C libraries ignore the size of a buffer they allocate.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
}

void StdioConsole::writeOut(std::string_view text) {
  // Only non-empty text counts as lost; an empty write to closed output is not recorded.
  if (standardOutputClosed && !text.empty()) wroteToClosedOut_ = true;
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void StdioConsole::flushOut() { std::fflush(stdout); }

bool StdioConsole::outputLost() {
  // Flushing before ferror makes bytes still buffered fail now, so their loss is counted too.
  const bool flushed = std::fflush(stdout) == 0;
  return !flushed || std::ferror(stdout) != 0 || wroteToClosedOut_;
}

void StdioConsole::writeErr(std::string_view text) {
  // Output written earlier appears before the error text when both streams reach the same place.
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
