// Runs the built arcimg for the end-to-end tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/process.h"

namespace imgtest {

// What a program writes on Windows has CR LF line ends (consoleText); that
// is the console layer's, tested with arcdig. Here the texts are compared as
// lines.
inline std::string withLineFeeds(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

// arcimg with `arguments`, in `workingDirectory` (the test's own when
// empty), its output with line feeds for line ends.
inline slftest::ProcessResult runImg(const std::vector<std::string>& arguments,
                                     const std::string& workingDirectory = "") {
  slftest::ProcessOptions options;
  options.workingDirectory = workingDirectory;
  slftest::ProcessResult result = slftest::runProcess(ARCIMG_BINARY, arguments, options);
  result.out = withLineFeeds(result.out);
  result.err = withLineFeeds(result.err);
  return result;
}

}  // namespace imgtest
