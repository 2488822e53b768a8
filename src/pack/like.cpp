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
  failNaming("Error reading file '", path);
}

// The model archive, opened when the first file is compared with it.
class ModelInput {
 public:
  ModelInput(const ModelArchive& model, platform::FileSystem& fileSystem) : model_(model), fileSystem_(fileSystem) {}
  platform::InputFile& get() {
    if (!input_) input_ = fileSystem_.openForReading(model_.path);
    if (!input_) failNaming("Can't open file '", model_.path);
    return *input_;
  }

 private:
  const ModelArchive& model_;
  platform::FileSystem& fileSystem_;
  std::unique_ptr<platform::InputFile> input_;
};

bool lookupLess(const ModelArchive::Member& member, std::string_view name) {
  return slf::compareLookupOrder(member.name, name) < 0;
}

}  // namespace

ByteComparer::ByteComparer(platform::FileSystem& fileSystem)
    : fileSystem_(fileSystem), mine_(kComparePiece), theirs_(kComparePiece) {}

bool ByteComparer::sameBytes(const SourceFile& file, platform::InputFile& archive, const std::string& archivePath,
                             std::uint64_t offset, std::uint64_t length) {
  if (file.size != length) return false;
  const std::unique_ptr<platform::InputFile> input = fileSystem_.openForReading(file.path);
  if (!input) return false;
  std::size_t piece = kFirstComparePiece;
  for (std::uint64_t done = 0; done < file.size; piece = std::min(2 * piece, kComparePiece)) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece, file.size - done));
    if (!readAt(*input, done, mine_.data(), count, file.path) ||
        !readAt(archive, offset + done, theirs_.data(), count, archivePath) ||
        !std::equal(mine_.begin(), mine_.begin() + static_cast<std::ptrdiff_t>(count), theirs_.begin())) {
      return false;
    }
    done += count;
  }
  return true;
}

ModelArchive readModelArchive(const std::string& path, platform::FileSystem& fileSystem) {
  const slf::ArchiveFile archive(path, fileSystem);
  ModelArchive model;
  model.path = path;
  model.libraryName = slf::fieldText(archive.header().libraryName);
  model.basePath = slf::fieldText(archive.header().basePath);
  model.header = archive.header();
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
  ByteComparer comparer(fileSystem);
  ModelInput input(model, fileSystem);
  std::set<std::pair<std::uint64_t, std::uint64_t>> compared;  // places this file was compared with
  for (SourceFile& file : files) {
    compared.clear();
    auto member = std::lower_bound(model.members.begin(), model.members.end(), file.storedName, lookupLess);
    for (; member != model.members.end() && slf::compareLookupOrder(member->name, file.storedName) == 0; ++member) {
      if (member->length != file.size || !compared.emplace(member->offset, member->length).second) continue;
      if (comparer.sameBytes(file, input.get(), model.path, member->offset, member->length)) {
        file.keptTime = member->modified;
        break;
      }
    }
  }
}

}  // namespace pack
