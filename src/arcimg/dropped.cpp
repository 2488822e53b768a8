#include "arcimg/dropped.h"

#include "slf/format.h"

namespace img {

namespace {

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
  return path.substr(0, path.size() - suffixLength);
}

}  // namespace

std::optional<CommandLine> commandForDroppedFile(const std::string& path, platform::FileSystem& fileSystem) {
  constexpr std::string_view kArchive = ".slf";
  constexpr std::string_view kImage = ".sti";
  constexpr std::string_view kSidecar = ".sti.json";
  const std::string_view suffix = slf::endsWithFolded(path, kArchive) ? kArchive
                                  : slf::endsWithFolded(path, kImage) ? kImage
                                  : slf::endsWithFolded(path, kSidecar) ? kSidecar
                                                                        : std::string_view();
  // A name that is all suffix leaves nothing to name the folder after.
  if (suffix.empty() || path.size() == suffix.size()) return std::nullopt;
  if (fileSystem.inspect(path).kind != platform::PathKind::RegularFile) return std::nullopt;
  if (suffix == kSidecar) return replacingAndNaming(Command::Import, path);
  CommandLine commandLine = replacingAndNaming(Command::Export, suffix == kImage ? path : "*");
  if (suffix == kArchive) commandLine.archive = path;
  commandLine.directory = folderNamedAfter(path, suffix.size());
  return commandLine;
}

}  // namespace img
