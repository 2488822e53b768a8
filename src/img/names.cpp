/*
 * Path and file-name helpers. They split a path at its last '/' or '\\', drop a case-folded .sti
 * ending, build numbered PNG names and join a folder to a name.
 */
#include "img/names.h"

#include <algorithm>

namespace img {

std::string_view lastComponent(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string_view folderPart(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 1);
}

std::string_view stemOf(std::string_view fileName) {
  return slf::endsWithFolded(fileName, ".sti") ? fileName.substr(0, fileName.size() - 4) : fileName;
}

// With count 1 the name is just STEM.png. Otherwise the index is zero-padded to at least three
// digits, or to the digits of the last index: count 8, index 7 gives STEM-007.png, and count 1500,
// index 42 gives STEM-0042.png.
std::string pngName(std::string_view stem, std::size_t index, std::size_t count) {
  std::string name(stem);
  if (count != 1) {
    std::string number = std::to_string(index);
    const std::size_t width = std::max<std::size_t>(3, std::to_string(count - 1).size());
    name += '-';
    name.append(width - number.size(), '0');
    name += number;
  }
  return name + ".png";
}

std::string joinPath(std::string_view path, std::string_view name) {
  std::string joined(path);
  // A '/' is added only when the path is non-empty and lacks a trailing separator, so "" and
  // "out/" take the name as it is.
  if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
  return joined.append(name);
}

}  // namespace img
