// arcpack's own error: what the program refuses or fails at, as a complete
// message without program name and line end, and a line of advice. Thrown by
// arcpack's code and caught once, in its front end (run), which reports the
// format core's errors (slf::SLFError, from reading and writing archives) the
// same way.
#pragma once

#include <string>
#include <string_view>

#include "slf/error.h"

namespace pack {

struct PackError {
  std::string message;
  // A line of advice printed after the message (how to get what was
  // refused), or empty.
  std::string hint = {};
};

// Throws the message that names a file: `fixedText` (which ends in an opening
// quote), the name exactly as the program has it, and a closing quote.
[[noreturn]] inline void failNaming(const char* fixedText, std::string_view name) {
  throw PackError{slf::namingMessage(fixedText, name)};
}

}  // namespace pack
