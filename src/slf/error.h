#pragma once

#include <string>
#include <string_view>

namespace slf {

// The error of the SLF format and of the programs built on it: a complete,
// human-readable message without program name and without line end. Thrown
// by the archive reader and writer, the extractor and the checks of arcdig's
// and arcpack's front ends, which catch it once; arcimg, which has an error
// type of its own, reports it where it reports its own.
struct SLFError {
  std::string message;
  // A line of advice that arcpack prints after the message (how to get what
  // was refused), or empty.
  std::string hint = {};
};

// Memory that ran out in the format's own work (the directory, a member's
// buffer), worded as every program words it.
constexpr std::string_view kOutOfMemory = "Out of memory";
[[noreturn]] inline void failOutOfMemory() { throw SLFError{std::string(kOutOfMemory)}; }

// Throws the message that names a file: `fixedText` (which ends in an opening
// quote), the name exactly as the program has it, and a closing quote.
[[noreturn]] inline void failNaming(const char* fixedText, std::string_view name) {
  std::string message(fixedText);
  message.append(name);
  message += '\'';
  throw SLFError{std::move(message)};
}

}  // namespace slf
