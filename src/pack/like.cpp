// --like: a repack that looks like an existing archive. Its library name and
// base path are the model's, and a file that is a member of the model, the
// same name under the lookup fold and the same bytes, keeps the member's
// record time. An archive laid out as arcpack lays it out thus comes back
// byte for byte after extraction, whatever times the extracted files got.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "pack/pack.h"

namespace pack {
namespace {

// Bytes compared at a time: a small first piece, so that files that differ
// early (as most namesakes do) cost little, growing to this.
constexpr std::size_t kFirstComparePiece = 4 * 1024;
constexpr std::size_t kComparePiece = 64 * 1024;

// Reads `count` bytes at `offset`; false when the input ends before them.
// Throws on a read error, naming `path`.
bool readAt(platform::InputFile& input, std::uint64_t offset, unsigned char* buffer, std::size_t count,
            const std::string& path) {
  switch (input.readAt(buffer, count, offset)) {
    case platform::ReadStatus::Complete:
      return true;
    case platform::ReadStatus::EndOfFile:
      return false;
    case platform::ReadStatus::Error:
      break;
  }
  slf::failNaming("Error reading file '", path);
}

class Comparer {
 public:
  Comparer(const ModelArchive& model, platform::FileSystem& fileSystem)
      : model_(model), fileSystem_(fileSystem), mine_(kComparePiece), theirs_(kComparePiece) {}

  // True when the file holds exactly the member's bytes. A file that cannot
  // be opened or ends early is not equal; packing it then reports why.
  bool sameBytes(const SourceFile& file, const ModelArchive::Member& member) {
    if (file.size != member.length) return false;
    const std::unique_ptr<platform::InputFile> input = fileSystem_.openForReading(file.path);
    if (!input) return false;
    std::size_t piece = kFirstComparePiece;
    for (std::uint64_t done = 0; done < file.size; piece = std::min(2 * piece, kComparePiece)) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece, file.size - done));
      if (!readAt(*input, done, mine_.data(), count, file.path) ||
          !readAt(modelInput(), member.offset + done, theirs_.data(), count, model_.path) ||
          !std::equal(mine_.begin(), mine_.begin() + static_cast<std::ptrdiff_t>(count), theirs_.begin())) {
        return false;
      }
      done += count;
    }
    return true;
  }

 private:
  platform::InputFile& modelInput() {
    if (!modelInput_) modelInput_ = fileSystem_.openForReading(model_.path);
    if (!modelInput_) slf::failNaming("Can't open file '", model_.path);
    return *modelInput_;
  }

  const ModelArchive& model_;
  platform::FileSystem& fileSystem_;
  std::unique_ptr<platform::InputFile> modelInput_;
  std::vector<unsigned char> mine_;
  std::vector<unsigned char> theirs_;
};

bool lookupLess(const ModelArchive::Member& member, std::string_view name) {
  return slf::compareLookupOrder(member.name, name) < 0;
}

}  // namespace

ModelArchive readModelArchive(const std::string& path, platform::FileSystem& fileSystem) {
  const slf::Reader archive(path, fileSystem);
  ModelArchive model;
  model.path = path;
  model.libraryName = slf::fieldText(archive.header().libraryName);
  model.basePath = slf::fieldText(archive.header().basePath);
  for (const slf::SLFEntry& entry : archive.entries()) {
    if (slf::entryState(entry) != slf::kEntryInUse || entry.offset < 0 || entry.length < 0) continue;
    model.members.push_back({std::string(slf::fieldText(entry.name)), static_cast<std::uint64_t>(entry.offset),
                             static_cast<std::uint64_t>(entry.length), slf::entryModified(entry)});
  }
  std::stable_sort(model.members.begin(), model.members.end(),
                   [](const ModelArchive::Member& left, const ModelArchive::Member& right) {
                     return slf::compareLookupOrder(left.name, right.name) < 0;
                   });
  return model;
}

// A file is compared with each distinct place (offset and length) among
// its namesakes once: a model whose many records share one member's bytes
// costs one comparison, not one per record.
void keepModelTimes(const ModelArchive& model, std::vector<SourceFile>& files, platform::FileSystem& fileSystem) {
  Comparer comparer(model, fileSystem);
  std::set<std::pair<std::uint64_t, std::uint64_t>> compared;  // places this file was compared with
  for (SourceFile& file : files) {
    compared.clear();
    auto member = std::lower_bound(model.members.begin(), model.members.end(), file.storedName, lookupLess);
    for (; member != model.members.end() && slf::compareLookupOrder(member->name, file.storedName) == 0; ++member) {
      if (member->length != file.size || !compared.emplace(member->offset, member->length).second) continue;
      if (comparer.sameBytes(file, *member)) {
        file.keptTime = member->modified;
        break;
      }
    }
  }
}

}  // namespace pack
