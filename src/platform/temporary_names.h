// Names beside a final path, made the same way on every system: the folder
// part of a path, and the temporary that an output file is staged under
// where it cannot be written unnamed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The folder part of `path`, as a prefix that a name can be appended to for
// a file beside it: everything up to and including the last '/' or '\\';
// for a drive-relative name ("C:name", no separator) the drive, "C:"; and
// "" for a name in the current folder.
std::string directoryOf(std::string_view path);

// A fresh name beside `path` for a file staged by process `processId`:
// ".arcdig-<process>-<n>.tmp" in directoryOf(path), n counting up through
// the run, so no two calls of one run give the same name.
std::string temporaryNameBeside(std::string_view path, unsigned long processId);

}  // namespace platform
