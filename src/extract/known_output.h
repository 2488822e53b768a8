// What one extraction run knows about its output from its own work, so that
// it need not ask the file system again: the folders it found or made, and
// for each folder it made, the names it has written there since.
//
// A folder this run made was empty when it was made, so a name this run has
// not written there yet is missing. Nothing stops another program from
// putting a file there meanwhile, and a case-insensitive file system may see
// one name where this run sees two; neither can do harm, since a file
// committed as new never replaces what it finds (the commit then reports
// NotPlaced and the extractor asks the file system after all).
//
// Paths are the extractor's output paths; '/' and '\' count as the same
// separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace slf {

class KnownOutput {
 public:
  // True when `folder` was found to be a folder, or made, by this run.
  bool isFolder(std::string_view folder);
  // Records `folder` as a folder; `madeHere` when this run created it. The
  // folder also counts as a name written into its parent.
  void addFolder(std::string_view folder, bool madeHere);

  // True when nothing is at `path` for certain: its folder was made by this
  // run, no name written there since equals it, letter case aside, and its
  // last component is a name (not empty, "." or "..").
  bool isSurelyMissing(std::string_view path);
  // Records that this run has put something at `path`.
  void addWritten(std::string_view path);

 private:
  // `path` in scratch_, separators made '\'.
  void loadKey(std::string_view path);
  // The record of `folder`, or nullptr when it is not known. Entries follow
  // one another folder by folder, so the last one found is tried first.
  const std::pair<const std::string, bool>* findFolder(std::string_view folder);
  bool sameAsLastFolder(std::string_view folder) const;
  // The hash below of `path`; the last one is kept, since a path is looked
  // up and then recorded.
  std::uint64_t hashOf(std::string_view path);

  // Names written into folders made here, by a hash of the path that ignores
  // the case of A-Z and tells '/' from '\' not. Two paths of one hash only
  // cost a status query, so the hash alone is kept: an open-addressing table
  // of nonzero values, never more than half full.
  bool hasWritten(std::uint64_t hash) const;
  void insertWritten(std::uint64_t hash);

  std::unordered_map<std::string, bool> folders_;  // key -> made by this run
  std::vector<std::uint64_t> written_;
  std::size_t writtenCount_ = 0;
  std::string scratch_;  // reused for lookups, so that they allocate nothing
  const std::pair<const std::string, bool>* lastFolder_ = nullptr;  // stays valid: nothing is erased
  std::string hashedPath_;
  std::uint64_t hashed_ = 0;
};

}  // namespace slf
