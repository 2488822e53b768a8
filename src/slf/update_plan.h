// What an update does with an archive's members: arcpack's --update and
// --remove, and the workbench page's build after put and remove, decide it
// here, over the records alone, so that both carry over, replace and drop
// the same members and refuse the same archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "slf/format.h"

namespace slf {

// The members in use of an archive against the members put into it: which
// are dropped, which a member put replaces, and which are carried over.
struct UpdatePlan {
  std::vector<std::size_t> removed;  // records dropped, in stored order
  std::vector<std::size_t> kept;     // records carried over, in stored order
  // For each member put (in the order given), the records it replaces, in
  // stored order.
  std::vector<std::vector<std::size_t>> replaced;
};

// Plans an update of the archive whose records are `entries`, whose size is
// `archiveSize` and whose name in messages is `archiveName`. Members not in
// use are left out. A member in use that `removes` says is to go is
// dropped; else it is replaced by the first put (in writtenBefore's order)
// whose name equals its own under the lookup fold; else it is carried over,
// and must be one that can be (refuseUnlessCarriable), which is checked in
// stored order.
UpdatePlan planUpdate(const std::vector<SLFEntry>& entries, std::uint64_t archiveSize, const std::string& archiveName,
                      const std::vector<std::string_view>& putNames,
                      const std::function<bool(std::string_view name)>& removes, NameRules rules);

// True when a member's data lies inside the archive; an empty member has none.
bool dataInsideArchive(const SLFEntry& entry, std::uint64_t archiveSize);

// Where a member's bytes begin; an empty member has none to read.
std::uint64_t dataOffset(const SLFEntry& entry);

// Throws SLFError for a member in use that an update cannot carry over: a
// name with no ending zero byte ("Name longer than 255 bytes '...'"), a name
// arcdig would refuse to extract under `rules` ("Unsafe name '...'", as for
// a file packed), data outside the archive ("Unexpected end of file in
// '<archiveName>'").
void refuseUnlessCarriable(const SLFEntry& entry, std::uint64_t archiveSize, const std::string& archiveName,
                           NameRules rules);

// The order in which arcpack writes members: the lookup order, names equal
// under its fold ordered by their bytes.
bool writtenBefore(std::string_view left, std::string_view right);

}  // namespace slf
