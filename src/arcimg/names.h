// The names arcimg gives the files it reads and writes.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "slf/format.h"

namespace img {

// A sidecar is named like the image it belongs to, plus ".json".
inline bool isSidecarName(std::string_view name) { return slf::endsWithFolded(name, ".json"); }

// The last component of a path, after its last '/' or '\'.
std::string_view lastComponent(std::string_view path);
// All of a path before its last component, its separator included; empty
// when there is none.
std::string_view folderPart(std::string_view path);

// An image's own name without ".sti" (any letter case): what its PNG files
// are named after.
std::string_view stemOf(std::string_view fileName);

// The PNG file of sub-image `index` of an image named `stem` with `count`
// sub-images: STEM.png for one, else STEM-000.png, ... numbered with three
// digits at least and as many as the last index needs.
std::string pngName(std::string_view stem, std::size_t index, std::size_t count);

// `path` and `name` joined with '/', which every system takes; `name` alone
// when `path` is empty, and no second separator after one `path` ends in.
std::string joinPath(std::string_view path, std::string_view name);

// The paths one run writes, so that no file of the run takes the path of
// another (compared as a file system that ignores letter case would) and
// none stands where another's folder is. Paths are compared as given, with
// '\' read as '/'.
class RunPaths {
 public:
  // True when no folder on `path` is a file of the run.
  bool foldersFree(std::string_view path) const;
  // True when `path` is neither a file nor a folder of the run.
  bool fileFree(std::string_view path) const;
  // Records `path` as a file of the run and its folders as folders.
  void claim(std::string_view path);

 private:
  std::set<std::string> files_, folders_;  // folded
};

// `name` in `folder` as it is when that path is free in `paths`, else with
// "~1", "~2", ... before its extension (the first that is free).
std::string freeName(const RunPaths& paths, std::string_view folder, std::string_view name);

}  // namespace img
