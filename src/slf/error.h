#pragma once

#include <string>
#include <string_view>

namespace slf {

// The error of the SLF format: a complete, human-readable message without
// program name and without line end. Thrown by the archive reader and
// writer, the extractor and the checks of arcdig's front end, whose one error
// type it is; arcpack and arcimg, which have error types of their own,
// report it at the one place where they report their own.
struct SLFError {
  std::string message;
  // A line of advice printed after the message (how to get what was
  // refused), or empty. The format's own errors carry none.
  std::string hint = {};
};

// Memory that ran out in the format's own work (the directory, a member's
// buffer), worded as every program words it.
constexpr std::string_view kOutOfMemory = "Out of memory";
[[noreturn]] inline void failOutOfMemory() { throw SLFError{std::string(kOutOfMemory)}; }

// The message that names a file: `fixedText` (which ends in an opening
// quote), the name exactly as the program has it, and a closing quote. Every
// program's errors that name a file are worded by it.
inline std::string namingMessage(const char* fixedText, std::string_view name) {
  std::string message(fixedText);
  message.append(name);
  message += '\'';
  return message;
}

// Throws namingMessage as the format's error.
[[noreturn]] inline void failNaming(const char* fixedText, std::string_view name) {
  throw SLFError{namingMessage(fixedText, name)};
}

}  // namespace slf
