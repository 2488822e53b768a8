// Leaving files and folders out of a pack or an update (--exclude): the walk
// asks before it looks at anything else about a name, so an excluded folder
// is never entered and an excluded pipe or link is never refused.
#include <algorithm>

#include "arcpack/pack.h"

namespace pack {

bool matchesWithSlashes(std::string_view pattern, std::string_view name) {
  if (pattern.find('/') == std::string_view::npos) return slf::wildcardMatch(pattern, name);
  std::string backslashed(pattern);
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  return slf::wildcardMatch(backslashed, name);
}

bool isExcluded(const std::vector<std::string>& patterns, std::string_view storedPrefix, std::string_view name) {
  if (patterns.empty()) return false;
  std::string storedName(storedPrefix);
  storedName.append(name);
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return matchesWithSlashes(pattern, storedName) || matchesWithSlashes(pattern, name);
  });
}

}  // namespace pack
