/*
 * Builds the names of the files arcimg reads and writes, and tracks the paths one run claims so
 * that none collides with another. The path helpers split on both '/' and '\' and join with '/'.
 * RunPaths turns each path into a key ('\' read as '/', ASCII letters folded) and keeps two sets:
 * the files and the folders above them. fileFree and foldersFree test a path against those sets
 * before claim records it, and freeName probes fileFree with numbered variants.
 */
#include "arcimg/names.h"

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
  // Only a trailing ".sti" in any letter case is cut, exactly four characters: "A.STI" gives "A",
  // and "a.png" stays as it is.
  return slf::endsWithFolded(fileName, ".sti") ? fileName.substr(0, fileName.size() - 4) : fileName;
}

std::string pngName(std::string_view stem, std::size_t index, std::size_t count) {
  std::string name(stem);
  if (count != 1) {
    std::string number = std::to_string(index);
    // The width follows the last index. A count of 1000 has last index 999, so index 7 becomes
    // "007"; a count of 1001 has last index 1000, so it becomes "0007".
    const std::size_t width = std::max<std::size_t>(3, std::to_string(count - 1).size());
    name += '-';
    name.append(width - number.size(), '0');
    name += number;
  }
  return name + ".png";
}

std::string joinPath(std::string_view path, std::string_view name) {
  std::string joined(path);
  // An empty path adds no separator, so the name stays relative.
  if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
  return joined.append(name);
}

namespace {

std::string keyOf(std::string_view path) {
  std::string key(path);
  // Folding makes "A\B.png" and "a/b.PNG" the same key, as a case-ignoring file system would see
  // them.
  for (char& c : key) c = c == '\\' ? '/' : slf::foldAscii(c);
  return key;
}

// Each folder of a key: "a/b/c.png" gives "a" and "a/b".
template <typename Visit>
void forEachFolder(const std::string& key, Visit&& visit) {
  for (std::size_t at = key.find('/'); at != std::string::npos; at = key.find('/', at + 1)) {
    // Skipping position 0 keeps a leading '/' from yielding an empty folder.
    if (at > 0) visit(key.substr(0, at));
  }
}

}  // namespace

bool RunPaths::foldersFree(std::string_view path) const {
  bool free = true;
  forEachFolder(keyOf(path), [&](const std::string& folder) { free = free && files_.count(folder) == 0; });
  return free;
}

bool RunPaths::fileFree(std::string_view path) const {
  const std::string key = keyOf(path);
  return files_.count(key) == 0 && folders_.count(key) == 0;
}

void RunPaths::claim(std::string_view path) {
  const std::string key = keyOf(path);
  forEachFolder(key, [&](const std::string& folder) { folders_.insert(folder); });
  files_.insert(key);
}

std::string freeName(const RunPaths& paths, std::string_view folder, std::string_view name) {
  if (paths.fileFree(joinPath(folder, name))) return std::string(name);
  const std::size_t dot = name.find_last_of('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  // Counts up to the first free candidate. If "a.png" is taken, "a~1.png" is tried next, then
  // "a~2.png"; a name without a dot gets the suffix at its end.
  for (std::size_t number = 1;; ++number) {
    std::string candidate = std::string(stem) + "~" + std::to_string(number) + std::string(extension);
    if (paths.fileFree(joinPath(folder, candidate))) return candidate;
  }
}

}  // namespace img
