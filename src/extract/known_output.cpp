/*
 * Keeps an extraction run's knowledge of its output. Folders are held in a hash map keyed by the
 * path with separators made '\' and letter case kept. Names written into folders made here are
 * held as case-folded hashes in an open-addressing table. findFolder and hashOf remember their
 * last answer, since paths arrive folder by folder and each is looked up before it is recorded.
 */
#include "extract/known_output.h"

#include "slf/format.h"

namespace slf {
namespace {

// FNV-1a over the bytes of `path`, A-Z read as a-z and '/' as '\'; never 0,
// which marks a free slot.
std::uint64_t foldedHash(std::string_view path) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : path) {
    auto byte = foldAscii(static_cast<unsigned char>(c));
    if (byte == '/') byte = '\\';
    hash = (hash ^ byte) * 1099511628211ull;
  }
  // A computed 0 is stored as 1; a path that really hashes to 1 then shares its value, which only
  // costs a status query.
  return hash == 0 ? 1 : hash;
}

}  // namespace

void KnownOutput::loadKey(std::string_view path) {
  scratch_.assign(path.data(), path.size());
  for (char& c : scratch_) {
    if (c == '/') c = '\\';
  }
}

bool KnownOutput::sameAsLastFolder(std::string_view folder) const {
  if (!lastFolder_ || folder.size() != lastFolder_->first.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if ((folder[i] == '/' ? '\\' : folder[i]) != lastFolder_->first[i]) return false;
  }
  return true;
}

const std::pair<const std::string, bool>* KnownOutput::findFolder(std::string_view folder) {
  if (sameAsLastFolder(folder)) return lastFolder_;
  if (folders_.empty()) return nullptr;
  loadKey(folder);
  const auto found = folders_.find(scratch_);
  if (found == folders_.end()) return nullptr;
  lastFolder_ = &*found;
  return lastFolder_;
}

bool KnownOutput::isFolder(std::string_view folder) { return findFolder(folder) != nullptr; }

void KnownOutput::addFolder(std::string_view folder, bool madeHere) {
  loadKey(folder);
  folders_.emplace(scratch_, madeHere);
  // A folder is also a name in its parent, so a file of that name there is no longer surely
  // missing.
  addWritten(folder);
}

bool KnownOutput::isSurelyMissing(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && !isPathSeparator(path[end - 1])) --end;
  // A path with no separator lies in no folder this run could have made.
  if (end == 0) return false;
  // "", "." and ".." name the folder itself or its parent, never a new entry.
  const std::string_view name = path.substr(end);
  if (name.empty() || name == "." || name == "..") return false;
  // end - 1 drops the separator: "out\a\b.txt" looks up the folder "out\a".
  const auto* const parent = findFolder(path.substr(0, end - 1));
  return parent != nullptr && parent->second && !hasWritten(hashOf(path));
}

void KnownOutput::addWritten(std::string_view path) { insertWritten(hashOf(path)); }

std::uint64_t KnownOutput::hashOf(std::string_view path) {
  if (path != hashedPath_) {
    hashedPath_.assign(path.data(), path.size());
    hashed_ = foldedHash(path);
  }
  return hashed_;
}

bool KnownOutput::hasWritten(std::uint64_t hash) const {
  if (written_.empty()) return false;
  // Sizes start at 512 and double, so the mask wraps each probe; a table kept at most half full
  // always has a free slot, so the loop ends.
  const std::size_t mask = written_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (written_[slot] == hash) return true;
    if (written_[slot] == 0) return false;
  }
}

void KnownOutput::insertWritten(std::uint64_t hash) {
  if (hasWritten(hash)) return;
  // Grows before passing half full: with 512 slots, the 257th insert doubles the table.
  if (2 * (writtenCount_ + 1) > written_.size()) {
    std::vector<std::uint64_t> old(written_.empty() ? 512 : 2 * written_.size(), 0);
    old.swap(written_);
    writtenCount_ = 0;
    // Reinserting never grows the new table again, since the old entries fill at most a quarter of
    // it.
    for (const std::uint64_t kept : old) {
      if (kept != 0) insertWritten(kept);
    }
  }
  const std::size_t mask = written_.size() - 1;
  std::size_t slot = hash & mask;
  while (written_[slot] != 0) slot = (slot + 1) & mask;
  written_[slot] = hash;
  ++writtenCount_;
}

}  // namespace slf
