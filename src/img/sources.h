// The images a command works on: STI files named on the command line, or,
// with -a, the members of an archive whose stored names match the operands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "img/arcimg.h"

namespace img {

struct ImageFile {
  std::string displayName;  // for messages and pages: the path as typed, or the stored name
  std::string fileName;     // the image's own file name, e.g. "GUN01.STI"
  // Where an export puts its files, relative to the output folder: empty for
  // a file on disk, a member's stored folder ("tiles/") for a member, with
  // '/' as separator.
  std::string relativeFolder;
  std::vector<std::uint8_t> bytes;  // the whole file
};

// Calls `visit` for each image in turn, read whole into memory (one at a
// time: memory follows the largest image, not their number). A file that
// cannot be read is reported through `run` and skipped; with -a, a pattern
// that matches no image is reported too. An archive that cannot be opened
// or read throws (slf::SLFError). For an export, a stored name that would
// lead outside the output folder is refused before `visit` sees it.
void forEachImage(const CommandLine& commandLine, Run& run, const std::function<void(const ImageFile&)>& visit);

// The image `command` reads, for the errors of the STI core: "Damaged image
// 'NAME': DETAIL". For a file named *.slf (an archive named without -a) a
// hint line shows the command that reads the archive's pictures.
ImageAtHand imageRead(const ImageFile& file, Command command);

// Reads the whole file at `path` (as typed); throws Error naming it.
std::vector<std::uint8_t> readWholeFile(const std::string& path, platform::FileSystem& fileSystem);

}  // namespace img
