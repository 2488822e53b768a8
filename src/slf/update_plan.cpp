/*
 * Decides for each record whether an update drops it, replaces it or carries it over. planUpdate
 * sorts the put indices by writtenBefore once. For each record in use it then asks `removes`,
 * binary-searches the sorted puts under compareLookupOrder, and calls refuseUnlessCarriable only
 * for records it keeps. The first record that cannot be carried throws.
 */
#include "slf/update_plan.h"

#include <algorithm>
#include <numeric>

#include "slf/error.h"

namespace slf {

bool dataInsideArchive(const SLFEntry& entry, std::uint64_t archiveSize) {
  // An empty member passes whatever its offset, as memberRange treats it.
  if (entry.length == 0) return true;
  if (entry.length < 0 || entry.offset < 0) return false;
  return static_cast<std::uint64_t>(entry.offset) + static_cast<std::uint64_t>(entry.length) <= archiveSize;
}

std::uint64_t dataOffset(const SLFEntry& entry) {
  // An empty member's offset is ignored and 0 is returned.
  return entry.length > 0 ? static_cast<std::uint64_t>(entry.offset) : 0;
}

void refuseUnlessCarriable(const SLFEntry& entry, std::uint64_t archiveSize, const std::string& archiveName,
                           NameRules rules) {
  const std::string_view name = fieldText(entry.name);
  // A name that fills the whole field has no ending zero byte.
  if (name.size() == kTextFieldSize) failNaming("Name longer than 255 bytes '", name);
  if (!staysInside(name, rules)) failNaming("Unsafe name '", name);
  if (!dataInsideArchive(entry, archiveSize)) failNaming("Unexpected end of file in '", archiveName);
}

bool writtenBefore(std::string_view left, std::string_view right) {
  const int order = compareLookupOrder(left, right);
  // Names equal under the fold are ordered by their bytes, so "A.STI" comes before "a.sti" (0x41 <
  // 0x61).
  return order != 0 ? order < 0 : left < right;
}

UpdatePlan planUpdate(const std::vector<SLFEntry>& entries, std::uint64_t archiveSize, const std::string& archiveName,
                      const std::vector<std::string_view>& putNames,
                      const std::function<bool(std::string_view name)>& removes, NameRules rules) {
  // The puts in the order they are written, to find the first one under the
  // fold by binary search.
  std::vector<std::size_t> order(putNames.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // writtenBefore refines compareLookupOrder, so this order is also sorted for the lower_bound
  // below; stable_sort keeps identical names in their given order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t left, std::size_t right) { return writtenBefore(putNames[left], putNames[right]); });
  UpdatePlan plan;
  // There is one list per put, and it stays empty when the put replaces nothing.
  plan.replaced.resize(putNames.size());
  for (std::size_t record = 0; record < entries.size(); ++record) {
    const SLFEntry& entry = entries[record];
    if (entryState(entry) != kEntryInUse) continue;
    const std::string_view name = fieldText(entry.name);
    // An empty `removes` removes nothing; removal wins over replacement.
    if (removes && removes(name)) {
      plan.removed.push_back(record);
      continue;
    }
    const auto put = std::lower_bound(order.begin(), order.end(), name, [&](std::size_t index, std::string_view key) {
      return compareLookupOrder(putNames[index], key) < 0;
    });
    // lower_bound finds the first put equal under the fold; with puts "B.sti" and "b.sti", only
    // "B.sti" takes the record.
    if (put != order.end() && compareLookupOrder(putNames[*put], name) == 0) {
      plan.replaced[*put].push_back(record);
      continue;
    }
    // Only records carried over are checked; removed or replaced ones are never refused here.
    refuseUnlessCarriable(entry, archiveSize, archiveName, rules);
    plan.kept.push_back(record);
  }
  return plan;
}

}  // namespace slf
