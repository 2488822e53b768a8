// arcimg's one exception type.
#pragma once

#include <string>
#include <string_view>

#include "slf/error.h"

namespace img {

// What stops arcimg's work on an image, or the whole command: a complete,
// human-readable message without program name and without line end. Thrown
// by arcimg's own code and reported in one place (Run::attempt), which also
// words the errors of the rooms below it: the archive reader's and the STI
// core's. A reader of a file format of arcimg's own (the sidecar, a palette
// file) throws it with what is wrong and where in the text, without the
// file's name, which its caller adds.
struct Error {
  std::string message;
  // A line of advice printed after the message (how to get what was
  // refused), or empty.
  std::string hint = {};
};

// The error that names a file: `fixedText` (which ends in an opening quote),
// the name exactly as typed, and a closing quote.
[[noreturn]] inline void failNaming(const char* fixedText, std::string_view name) {
  throw Error{slf::namingMessage(fixedText, name)};
}

}  // namespace img
