// What every program of the tool set does alike around its own work, below
// the front ends so that each of them uses it: the message for memory that
// ran out, how an error is reported, the hint line after a command-line
// error, and the check that no output was lost, made once at the end of a
// run. Each program keeps its own exception type and catches it itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace common {

// The message of every program when memory runs out.
constexpr std::string_view kOutOfMemory = "Out of memory";

// Writes "PROGRAM: MESSAGE" on standard error in one piece, the message made
// safe for the error stream's display, then `hint` (one or more lines,
// shown as given) when it is not empty.
void reportError(platform::Console& console, std::string_view program, std::string_view message,
                 std::string_view hint = {});

// "Try 'PROGRAM HELP' for more information.", with its line end: the line
// after a command-line error.
std::string hintLine(std::string_view program, std::string_view helpOption);

// Runs a program's whole run: `body`'s exit status, or 1 when output to
// standard output was lost on the way. Lost output is reported once, at the
// end, as "PROGRAM: Error writing standard output". When the console window
// is the program's own (a double-click, files dropped on the program), what
// it printed would vanish with the window: the run ends with a few lines on
// how it went and how to run the program from a console, and waits for a
// key (holdOwnWindow).
int runReportingLostOutput(platform::Console& console, std::string_view program, const std::function<int()>& body);

// Those closing lines and the wait for a key, after a run that ended with
// `status`.
void holdOwnWindow(platform::Console& console, std::string_view program, int status);

}  // namespace common
