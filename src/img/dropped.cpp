/*
 * Turns a path dropped on the program into the command line it would need, or nothing when the
 * path is not a file it handles. A sidecar (.sti.json) becomes an import of that sidecar. An image
 * (.sti) becomes an export of that image into a folder named after it. An archive (.slf) becomes
 * an export of every member ("*") into a folder named after the archive.
 */
#include "img/dropped.h"

#include "slf/format.h"

namespace img {

namespace {

// Builds a command line with force and verbose set and `operand` as its only operand.
CommandLine replacingAndNaming(Command command, const std::string& operand) {
  CommandLine commandLine;
  commandLine.command = command;
  commandLine.force = true;
  commandLine.verbose = true;
  commandLine.operands.push_back(operand);
  return commandLine;
}

// `path` without its last `suffixLength` characters: the folder an export
// writes into, named after the file.
std::string folderNamedAfter(const std::string& path, std::size_t suffixLength) {
  // For example, "maps/a.sti" with a suffix length of 4 gives "maps/a".
  return path.substr(0, path.size() - suffixLength);
}

}  // namespace

std::optional<CommandLine> commandForDroppedFile(const std::string& path, platform::FileSystem& fileSystem) {
  constexpr std::string_view kArchive = ".slf";
  constexpr std::string_view kImage = ".sti";
  constexpr std::string_view kSidecar = ".sti.json";
  const bool archive = slf::endsWithFolded(path, kArchive);
  const bool image = slf::endsWithFolded(path, kImage);
  // A sidecar name ends in ".json", so it never matches kImage as well; the sidecar test must come
  // before the image test below.
  const bool sidecar = slf::endsWithFolded(path, kSidecar);
  if (!archive && !image && !sidecar) return std::nullopt;
  // A name that is all suffix leaves no name for the folder.
  if (path.size() == (sidecar ? kSidecar.size() : kImage.size())) return std::nullopt;
  // A directory, or a path that is missing, gives nothing, so the caller parses the arguments as
  // usual.
  if (fileSystem.inspect(path).kind != platform::PathKind::RegularFile) return std::nullopt;
  if (sidecar) return replacingAndNaming(Command::Import, path);
  if (image) {
    CommandLine commandLine = replacingAndNaming(Command::Export, path);
    commandLine.directory = folderNamedAfter(path, kImage.size());
    return commandLine;
  }
  // An archive's command names no image but "*", and the archive is set apart from the operand.
  CommandLine commandLine = replacingAndNaming(Command::Export, "*");
  commandLine.archive = path;
  commandLine.directory = folderNamedAfter(path, kArchive.size());
  return commandLine;
}

}  // namespace img
