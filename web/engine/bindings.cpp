// The workbench's front end in WebAssembly: the core's calls exported to the
// page's worker (web/worker.js) as plain C functions over bytes in the
// module's memory.
//
// Each call leaves its outcome in one result, which the worker reads before
// the next call: an error message (and hint line) when it failed, else a
// JSON text describing what it made and a list of named byte items. Errors
// are worded here, as the console programs word them, from the rooms'
// errors; nothing is thrown past this file.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arcimg/names.h"
#include "arcimg/palette_file.h"
#include "arcimg/picture.h"
#include "arcimg/rebuild.h"
#include "arcimg/remap.h"
#include "arcimg/sidecar.h"
#include "slf/bytes.h"
#include "slf/error.h"
#include "slf/format.h"
#include "slf/game_ready.h"
#include "slf/packer_rules.h"
#include "slf/reader.h"
#include "slf/update_plan.h"
#include "slf/writer.h"
#include "sti/sti.h"

// Reads `length` bytes at `offset` of the archive the worker opened into
// `into`: 0 read, 1 the file ends first, 2 the read failed (web/worker.js).
EM_JS(int, wb_read_archive, (double offset, double length, unsigned char* into),
      { return Module["readSource"](offset, length, into); });

namespace {

using Json = nlohmann::json;
using Colour = platform::PngPicture::Colour;

// arcimg's error type, whatever its front end names it: the type its file
// messages are made of.
using ImageError = decltype(img::fileError(std::string(), std::string()));

struct Item {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The outcome of the last call.
struct Result {
  std::string error, hint;
  std::string meta;  // JSON
  std::vector<Item> items;
};
Result result;

// Pictures handed over by the worker (decoded from PNG files there) for the
// next import, in the order the sidecar names them.
std::vector<std::optional<platform::PngPicture>> pictures;

// A build the game would not load: the message, and every finding as JSON,
// which the result's meta then holds.
struct Refusal {
  std::string message;
  std::string findings;
};

void fail(std::string message, std::string hint = {}) {
  result.error = std::move(message);
  result.hint = std::move(hint);
}

// Runs `work` with a fresh result, words whatever it throws, and returns 0
// when it succeeded, 1 when the result holds an error.
template <class Work>
int attempt(Work&& work) {
  result = Result{};
  try {
    try {
      work();
    } catch (const ImageError& error) {
      fail(error.message, error.hint);
    }
  } catch (const Refusal& refusal) {
    fail(refusal.message);
    result.items.clear();
    result.meta = refusal.findings;
    return 1;
  } catch (const slf::SLFError& error) {
    fail(error.message, error.hint);
  } catch (const std::bad_alloc&) {
    fail("Out of memory");
  } catch (const std::exception& error) {
    fail(error.what());
  }
  if (!result.error.empty()) {
    result.meta.clear();
    result.items.clear();
    return 1;
  }
  return 0;
}

std::string text(const char* bytes, std::size_t size) { return std::string(bytes, size); }

Json paletteJson(const sti::Palette& palette) { return Json(std::vector<std::uint8_t>(palette.begin(), palette.end())); }

// One PNG picture for the worker to encode: its pixels as an item, its
// format in `files`.
void addPicture(Json& files, const std::string& name, platform::PngPicture&& picture) {
  Json entry{{"name", name},
             {"kind", "picture"},
             {"width", picture.width},
             {"height", picture.height},
             {"colour", picture.colour == Colour::Indexed ? "indexed" : "rgb"}};
  if (picture.offset) entry["offset"] = {picture.offset->first, picture.offset->second};
  files.push_back(std::move(entry));
  result.items.push_back({name, std::move(picture.samples)});
}

void addFile(Json& files, const std::string& name, const std::string& content) {
  files.push_back(Json{{"name", name}, {"kind", "file"}});
  result.items.push_back({name, std::vector<std::uint8_t>(content.begin(), content.end())});
}

// What arcimg export writes for one image named `fileName`: a PNG picture
// per sub-image with pixels (8-bit: indexed with the whole palette, offsets
// kept; 16-bit: RGB), an 8-bit image's palette file and the sidecar, in
// that order.
void exportImage(const std::string& fileName, const std::uint8_t* bytes, std::size_t size) {
  img::Sidecar sidecar;
  sidecar.image = fileName;
  sti::Image image;
  std::vector<sti::Frame> frames;
  std::optional<sti::Frame16> frame16;
  try {
    image = sti::parse(bytes, size);
    if (image.isRgb()) {
      sti::Split16 split = sti::split16(image);
      sidecar.blueprint = std::move(split.blueprint);
      frame16 = std::move(split.frame);
    } else {
      sti::Split split = sti::split(image);
      sidecar.blueprint = std::move(split.blueprint);
      frames = std::move(split.frames);
    }
  } catch (const sti::FormatError& error) {
    throw img::fileError("Damaged image", fileName, error.what());
  }
  const std::string stem(img::stemOf(fileName));
  const std::size_t count = sidecar.blueprint.subImages.size();
  for (std::size_t i = 0; i < count; ++i) {
    const sti::SubImageHeader& header = sidecar.blueprint.subImages[i].header;
    sidecar.files.push_back(header.width == 0 || header.height == 0 ? std::string() : img::pngName(stem, i, count));
  }
  Json files = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    if (sidecar.files[i].empty()) continue;
    if (frame16) {
      addPicture(files, sidecar.files[i], img::rgbPicture(*frame16));
    } else {
      const sti::SubImageHeader& header = image.subImages[i];
      platform::PngPicture picture = img::indexedPicture(std::move(frames[i]), image.palette);
      picture.offset = std::make_pair(std::int32_t{header.x}, std::int32_t{header.y});
      addPicture(files, sidecar.files[i], std::move(picture));
    }
  }
  if (!frame16) {
    addFile(files, img::paletteFileName(fileName), img::gimpPalette(image.palette, stem));
  }
  addFile(files, fileName + ".json", img::writeSidecar(sidecar));
  Json meta{{"files", std::move(files)}};
  if (!frame16) meta["palette"] = paletteJson(image.palette);
  result.meta = meta.dump();
}

img::Sidecar readSidecarNamed(const std::string& sidecarName, const char* textBytes, std::size_t size) {
  try {
    return img::readSidecar(textBytes, size);
  } catch (const ImageError& error) {
    throw img::fileError("Damaged sidecar", sidecarName, error.message);
  } catch (const std::exception& error) {
    throw img::fileError("Damaged sidecar", sidecarName, error.what());
  }
}

// The STI image rebuilt from its sidecar and the pictures handed over, as
// arcimg import rebuilds it (img::imageFromSidecar, which arcimg calls):
// refused when a picture beyond those the sidecar names was handed over in
// `extra` (the worker says whether the files given hold it), indexed
// pictures mapped onto the image's palette by colour, RGB ones only when
// `remap`, arcimg's warnings in meta {"name", "warnings"}.
void importImage(const std::string& sidecarName, const char* sidecarText, std::size_t sidecarSize, bool remap,
                 bool extra) {
  img::Sidecar sidecar = readSidecarNamed(sidecarName, sidecarText, sidecarSize);
  const std::string folder(img::folderPart(sidecarName));
  const std::string outName = sidecarName.substr(0, sidecarName.size() - 5);
  if (pictures.size() != sidecar.files.size()) throw std::runtime_error("pictures handed over do not match the sidecar");
  if (extra) throw img::extraPictureError(sidecar, folder);
  std::vector<std::string> warnings;
  try {
    const sti::Image image = img::imageFromSidecar(
        sidecar, sidecarName, folder, remap,
        [](std::size_t index, const std::string& path) {
          if (!pictures[index]) throw img::fileError("Can't open file", path);
          return std::move(*pictures[index]);
        },
        [&](const std::string& warning) { warnings.push_back(warning); });
    result.items.push_back({outName, img::checkedBytes(image)});
  } catch (const sti::FormatError& error) {
    throw img::fileError("Can't make image", outName, error.what());
  }
  result.meta = Json{{"name", outName}, {"warnings", warnings}}.dump();
}

// The archive the worker opened: a browser File, read in slices through the
// worker as the reader asks for bytes.
class FileSource final : public slf::ByteSource {
 public:
  explicit FileSource(std::uint64_t size) : size_(size) {}
  std::uint64_t size() const override { return size_; }
  slf::ReadResult read(std::uint64_t offset, std::size_t length, unsigned char* into) override {
    if (length == 0) return slf::ReadResult::Complete;
    switch (wb_read_archive(static_cast<double>(offset), static_cast<double>(length), into)) {
      case 0:
        return slf::ReadResult::Complete;
      case 1:
        return slf::ReadResult::Ended;
      default:
        return slf::ReadResult::Failed;
    }
  }

 private:
  std::uint64_t size_;
};

// Calls `each` with every name of `names`, `size` bytes of names each ended
// by a zero byte (the last one's may be missing), as the worker hands over
// lists of names.
template <class Each>
void forEachName(const char* names, std::size_t size, Each&& each) {
  for (std::size_t at = 0; at < size;) {
    const void* end = std::memchr(names + at, 0, size - at);
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - (names + at)) : size - at;
    each(std::string_view(names + at, length));
    at += length + 1;
  }
}

// The open archive, and where its members in use are found by name: the
// first record in stored order under each name as stored, and under each
// name folded as the game looks names up (A-Z as a-z, slf::compareLookupOrder's
// fold), both made once when the archive is opened.
struct OpenArchive {
  std::unique_ptr<FileSource> source;
  std::unique_ptr<slf::Reader> reader;
  std::unordered_map<std::string, std::size_t> byName;
  std::unordered_map<std::string, std::size_t> byFoldedName;
};
OpenArchive archive;

const slf::Reader& openReader() {
  if (!archive.reader) throw slf::SLFError{"No archive is open"};
  return *archive.reader;
}

// `name` with the format's one letter-case fold (slf::foldAscii), under
// which slf::compareLookupOrder finds names equal.
std::string lookupFolded(std::string_view name) {
  std::string folded(name);
  std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) { return slf::foldAscii(c); });
  return folded;
}

// The member in use stored under `name`, as typed or, failing that, under
// the fold the game looks names up with; the first such in stored order;
// null when there is none.
const slf::SLFEntry* findMember(const std::string& name) {
  const slf::Reader& reader = openReader();
  auto found = archive.byName.find(name);
  if (found == archive.byName.end()) {
    found = archive.byFoldedName.find(lookupFolded(name));
    if (found == archive.byFoldedName.end()) return nullptr;
  }
  return &reader.entries()[found->second];
}

const slf::SLFEntry& memberNamed(const std::string& name) {
  const slf::SLFEntry* entry = findMember(name);
  if (!entry) throw slf::SLFError{"No member named '" + name + "' in '" + openReader().archiveName() + "'"};
  return *entry;
}

void openArchive(const std::string& name, std::uint64_t size) {
  archive = OpenArchive{};
  auto source = std::make_unique<FileSource>(size);
  auto reader = std::make_unique<slf::Reader>(*source, name);
  const slf::SLFHeader& header = reader->header();
  std::size_t count = 0;
  for (const slf::SLFEntry& entry : reader->entries()) count += slf::entryState(entry) == slf::kEntryInUse;
  result.meta = Json{{"name", std::string(slf::fieldText(header.libraryName))},
                     {"basePath", std::string(slf::fieldText(header.basePath))},
                     {"count", count}}
                    .dump();
  archive = OpenArchive{std::move(source), std::move(reader), {}, {}};
  const std::vector<slf::SLFEntry>& entries = archive.reader->entries();
  archive.byName.reserve(count);
  archive.byFoldedName.reserve(count);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (slf::entryState(entries[i]) != slf::kEntryInUse) continue;
    const std::string_view stored = slf::fieldText(entries[i].name);
    archive.byName.emplace(stored, i);
    archive.byFoldedName.emplace(lookupFolded(stored), i);
  }
}

// The members in use, in stored order: [[name, size], ...].
void listMembers() {
  Json members = Json::array();
  for (const slf::SLFEntry& entry : openReader().entries()) {
    if (slf::entryState(entry) != slf::kEntryInUse) continue;
    members.push_back(Json::array({std::string(slf::fieldText(entry.name)), std::max<std::int32_t>(entry.length, 0)}));
  }
  result.meta = members.dump();
}

void readMember(const std::string& name) {
  const slf::SLFEntry& entry = memberNamed(name);
  Item item{std::string(slf::fieldText(entry.name)), {}};
  item.bytes.reserve(static_cast<std::size_t>(std::max<std::int32_t>(entry.length, 0)));
  openReader().readMember(entry, [&item](const unsigned char* bytes, std::size_t count) {
    item.bytes.insert(item.bytes.end(), bytes, bytes + count);
  });
  result.items.push_back(std::move(item));
}

// Where the bytes of each of `names` (each ended by a zero byte) lie in the
// archive, for the worker to read runs of adjacent members in one slice:
// meta [[offset, length] or null, ...], null where reading the member
// would fail (no such member, data past the end of the file), which the
// worker then reads with wb_read to give its error.
void locateMembers(const char* names, std::size_t size) {
  const slf::Reader& reader = openReader();
  Json ranges = Json::array();
  forEachName(names, size, [&](std::string_view given) {
    const slf::SLFEntry* entry = findMember(std::string(given));
    const std::optional<slf::ByteRange> range = entry ? slf::memberRange(*entry, reader.archiveSize()) : std::nullopt;
    ranges.push_back(range ? Json::array({range->offset, range->length}) : Json());
  });
  result.meta = ranges.dump();
}

// The header's fields and every record, as arcpack --info shows them
// (times as FILETIME ticks, which the page shows as dates).
void archiveInfo() {
  const slf::Reader& reader = openReader();
  const slf::SLFHeader& header = reader.header();
  Json records = Json::array();
  for (const slf::SLFEntry& entry : reader.entries()) {
    records.push_back(Json{{"state", slf::entryState(entry)},
                           {"time", std::to_string(slf::entryModified(entry))},
                           {"offset", entry.offset},
                           {"length", entry.length},
                           {"name", std::string(slf::fieldText(entry.name))}});
  }
  result.meta = Json{{"libraryName", std::string(slf::fieldText(header.libraryName))},
                     {"basePath", std::string(slf::fieldText(header.basePath))},
                     {"entryCount", header.entryCount},
                     {"inUseCount", slf::usedEntryCount(header)},
                     {"sortMarker", slf::sortMarker(header)},
                     {"version", slf::libraryVersion(header)},
                     {"subdirectoryFlag", slf::subdirectoryFlag(header)},
                     {"records", std::move(records)}}
                    .dump();
}

// A finding as the page takes it: severity, subject (the header, or a
// record's index and name) and message.
Json findingJson(const slf::GameReadyFinding& finding, const std::vector<slf::RecordFacts>& records) {
  Json item{{"severity", slf::severityWord(finding.severity)}, {"message", finding.message}};
  if (finding.record) {
    item["record"] = *finding.record;
    item["name"] = std::string(records[*finding.record].name);
  }
  return item;
}

// The page takes names out as arcdig does where no name is reserved beyond
// the separators and "..": its findings and its build judge names by the
// same rules, as arcpack on such a system does.
constexpr slf::NameRules kPageNameRules = slf::NameRules::Plain;

// Why the game's image loader cannot load the picture of `facts`, read from
// the archive `reader` reads; `whole` holds a small one read at once.
std::optional<std::string> pictureProblem(const slf::Reader& reader, const slf::RecordFacts& facts,
                                          std::vector<std::uint8_t>& whole) {
  const auto start = static_cast<std::uint64_t>(facts.offset);
  const sti::ByteSource read = [&](std::uint64_t offset, std::size_t count, std::uint8_t* buffer) {
    const slf::ReadResult status = reader.source().read(start + offset, count, buffer);
    if (status == slf::ReadResult::Complete) return;
    slf::failNaming(status == slf::ReadResult::Ended ? "Unexpected end of file in '" : "Error reading file '",
                    reader.archiveName());
  };
  return sti::loadProblemReadingSmallWhole(static_cast<std::uint64_t>(facts.length), read, whole);
}

// arcpack --check's findings for the archive `reader` reads, in its order.
void findingsFor(const slf::Reader& reader) {
  std::vector<slf::RecordFacts> records;
  records.reserve(reader.entries().size());
  for (const slf::SLFEntry& entry : reader.entries()) records.push_back(slf::recordFacts(entry));
  std::vector<std::uint8_t> pictureBytes;
  const slf::PictureProblem picture = [&](const slf::RecordFacts& facts) {
    return pictureProblem(reader, facts, pictureBytes);
  };
  Json findings = Json::array();
  slf::reportCheck(reader.header(), records, reader.archiveSize(), kPageNameRules, slf::unicodeFolding(), picture,
                   [&](slf::GameReadyFinding&& finding) { findings.push_back(findingJson(finding, records)); });
  result.meta = findings.dump();
}

void archiveFindings() { findingsFor(openReader()); }

// The findings for another archive the worker reads from for the time of
// this call (a built Blob, say), `size` bytes named `name`.
void checkOther(const std::string& name, std::uint64_t size) {
  FileSource source(size);
  findingsFor(slf::Reader(source, name));
}

// The bytes of a member put by the page, which stay in the worker: the
// plan names them, nothing here reads them.
class PutSource final : public slf::ByteSource {
 public:
  PutSource(std::uint64_t size, std::size_t index) : size_(size), index_(index) {}
  std::uint64_t size() const override { return size_; }
  slf::ReadResult read(std::uint64_t, std::size_t, unsigned char*) override { return slf::ReadResult::Failed; }
  std::size_t index() const { return index_; }

 private:
  std::uint64_t size_;
  std::size_t index_;
};

// The page's changes to the open archive: JSON {"puts": [{name, size, time,
// unchanged}], "removes": [name]}, times as FILETIME ticks in decimal;
// `unchanged` true for a put whose bytes equal the one member it replaces
// (see planChanges). A member in use is removed when its name equals one of
// `removes` under the lookup fold.
struct Changes {
  std::vector<slf::Member> puts;
  std::vector<bool> unchanged;
  std::vector<std::string> removes;
  slf::UpdatePlan plan;
};

Changes changesOf(const slf::Reader& reader, const char* changesText, std::size_t changesSize) {
  const Json json = Json::parse(changesText, changesText + changesSize);
  Changes changes;
  changes.removes = json.at("removes").get<std::vector<std::string>>();
  for (const Json& put : json.at("puts")) {
    slf::Member member;
    member.storedName = put.at("name").get<std::string>();
    member.size = put.at("size").get<std::uint64_t>();
    member.recordTime = std::stoull(put.at("time").get<std::string>());
    member.source = std::make_shared<PutSource>(member.size, changes.puts.size());
    member.sourceName = member.storedName;
    changes.puts.push_back(std::move(member));
    changes.unchanged.push_back(put.value("unchanged", false));
  }
  std::vector<std::string_view> names;
  for (const slf::Member& put : changes.puts) names.push_back(put.storedName);
  const auto removed = [&](std::string_view name) {
    return std::any_of(changes.removes.begin(), changes.removes.end(),
                       [&](const std::string& remove) { return slf::compareLookupOrder(name, remove) == 0; });
  };
  changes.plan = slf::planUpdate(reader.entries(), reader.archiveSize(), reader.archiveName(), names, removed,
                                 kPageNameRules);
  return changes;
}

// The one member in use that a put replaces, when its data lies inside the
// archive: the member a put with the same bytes leaves as it is.
const slf::SLFEntry* soleReplaced(const slf::Reader& reader, const std::vector<std::size_t>& replaced) {
  if (replaced.size() != 1) return nullptr;
  const slf::SLFEntry& entry = reader.entries()[replaced.front()];
  return slf::dataInsideArchive(entry, reader.archiveSize()) ? &entry : nullptr;
}

// For each put of `changes` (unchanged flags unused), where the bytes of the
// one member it replaces lie in the archive, for the worker to compare with
// the put's: meta {"replaces": [[offset, length] or null, ...]}.
void planChanges(const char* changesText, std::size_t changesSize) {
  const slf::Reader& reader = openReader();
  const Changes changes = changesOf(reader, changesText, changesSize);
  Json replaces = Json::array();
  for (const std::vector<std::size_t>& replaced : changes.plan.replaced) {
    const slf::SLFEntry* entry = soleReplaced(reader, replaced);
    replaces.push_back(entry ? Json::array({slf::dataOffset(*entry), entry->length}) : Json());
  }
  result.meta = Json{{"replaces", std::move(replaces)}}.dump();
}

// The archive as arcpack --update (and its --remove) writes it from the open
// one, as slf::planUpdate decides it: the members in use, less those
// removed, those a put member replaces taking its name, bytes and time
// (unless the put is unchanged: then the member stays as it is), the new
// ones added; all in arcpack's order with the old header's library name,
// base path and the fields neither loader reads; refused with arcpack's
// gate's findings when it would refuse to write it. The result: meta
// {"pieces": [...]} in the archive's byte order, each {"made": item index},
// {"archive": [offset, length]} or {"put": index}, and the made bytes as
// items.
void buildArchive(const char* changesText, std::size_t changesSize) {
  const slf::Reader& reader = openReader();
  Changes changes = changesOf(reader, changesText, changesSize);
  std::shared_ptr<slf::ByteSource> archiveBytes(&reader.source(), [](slf::ByteSource*) {});
  std::vector<slf::Member> members;
  const auto carryOver = [&](const slf::SLFEntry& entry) {
    slf::refuseUnlessCarriable(entry, reader.archiveSize(), reader.archiveName(), kPageNameRules);
    slf::Member member;
    member.storedName = slf::fieldText(entry.name);
    member.size = static_cast<std::uint64_t>(entry.length);
    member.recordTime = slf::entryModified(entry);
    member.source = archiveBytes;
    member.offset = slf::dataOffset(entry);
    member.sourceName = reader.archiveName();
    members.push_back(std::move(member));
  };
  for (const std::size_t record : changes.plan.kept) carryOver(reader.entries()[record]);
  for (std::size_t i = 0; i < changes.puts.size(); ++i) {
    const slf::SLFEntry* same = changes.unchanged[i] ? soleReplaced(reader, changes.plan.replaced[i]) : nullptr;
    if (same) {
      carryOver(*same);
    } else {
      members.push_back(std::move(changes.puts[i]));
    }
  }
  std::sort(members.begin(), members.end(), [](const slf::Member& left, const slf::Member& right) {
    return slf::writtenBefore(left.storedName, right.storedName);
  });
  const slf::SLFHeader& old = reader.header();
  const slf::Layout layout = slf::layOut(members, reader.archiveName());
  slf::SLFHeader header = slf::makeHeader(slf::fieldText(old.libraryName), slf::fieldText(old.basePath), members);
  // The fields neither loader reads, after the in-use count, stay.
  std::copy(std::begin(old.reserved) + 4, std::end(old.reserved), std::begin(header.reserved) + 4);
  std::vector<slf::RecordFacts> records(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    records[i].name = members[i].storedName;
    records[i].offset = layout.offsets[i];
    records[i].length = static_cast<std::int64_t>(members[i].size);
  }
  const std::vector<slf::GameReadyFinding> found =
      slf::gateFindings(header, records, layout.archiveSize, kPageNameRules);
  Json findings = Json::array();
  for (const slf::GameReadyFinding& finding : found) findings.push_back(findingJson(finding, records));
  if (std::any_of(found.begin(), found.end(),
                  [](const slf::GameReadyFinding& finding) { return finding.severity == slf::Severity::Error; })) {
    throw Refusal{"Not game-ready, archive not written '" + reader.archiveName() + "'", findings.dump()};
  }
  Json pieces = Json::array();
  for (slf::Piece& piece : slf::planArchive(header, members, layout)) {
    if (piece.source == nullptr) {
      pieces.push_back(Json{{"made", result.items.size()}});
      result.items.push_back({"", std::move(piece.made)});
    } else if (piece.source == &reader.source()) {
      pieces.push_back(Json{{"archive", {piece.offset, piece.length}}});
    } else {
      pieces.push_back(Json{{"put", static_cast<const PutSource*>(piece.source)->index()}});
    }
  }
  result.meta = Json{{"pieces", std::move(pieces)}, {"findings", std::move(findings)}, {"size", layout.archiveSize}}.dump();
}

// Which of `names` (each ended by a zero byte) match `pattern` by arcdig's
// wildcard rules: meta [true, false, ...].
void matchNames(const std::string& pattern, const char* names, std::size_t size) {
  Json matched = Json::array();
  forEachName(names, size, [&](std::string_view name) { matched.push_back(slf::wildcardMatch(pattern, name)); });
  result.meta = matched.dump();
}

// Which of `names` (each ended by a zero byte) arcdig extracts below the
// folder it is given (-d): those slf::staysInside keeps inside under the
// page's name rules, meta [true, false, ...]; arcdig refuses the others.
void namesStayingInside(const char* names, std::size_t size) {
  Json inside = Json::array();
  forEachName(names, size, [&](std::string_view name) { inside.push_back(slf::staysInside(name, kPageNameRules)); });
  result.meta = inside.dump();
}

}  // namespace

extern "C" {

// Opens the archive the worker holds as a File of `size` bytes, named
// `name` in messages: meta {name, basePath, count}.
EMSCRIPTEN_KEEPALIVE int wb_open(const char* name, std::size_t nameSize, double size) {
  return attempt([&] { openArchive(text(name, nameSize), static_cast<std::uint64_t>(size)); });
}
EMSCRIPTEN_KEEPALIVE int wb_list() { return attempt(listMembers); }
EMSCRIPTEN_KEEPALIVE int wb_read(const char* name, std::size_t nameSize) {
  return attempt([&] { readMember(text(name, nameSize)); });
}
EMSCRIPTEN_KEEPALIVE int wb_locate(const char* names, std::size_t size) {
  return attempt([&] { locateMembers(names, size); });
}
EMSCRIPTEN_KEEPALIVE int wb_stays_inside(const char* names, std::size_t size) {
  return attempt([&] { namesStayingInside(names, size); });
}
EMSCRIPTEN_KEEPALIVE int wb_info() { return attempt(archiveInfo); }
EMSCRIPTEN_KEEPALIVE int wb_findings() { return attempt(archiveFindings); }
EMSCRIPTEN_KEEPALIVE int wb_check(const char* name, std::size_t nameSize, double size) {
  return attempt([&] { checkOther(text(name, nameSize), static_cast<std::uint64_t>(size)); });
}
EMSCRIPTEN_KEEPALIVE int wb_plan(const char* changes, std::size_t changesSize) {
  return attempt([&] { planChanges(changes, changesSize); });
}
EMSCRIPTEN_KEEPALIVE int wb_build(const char* changes, std::size_t changesSize) {
  return attempt([&] { buildArchive(changes, changesSize); });
}
EMSCRIPTEN_KEEPALIVE int wb_match(const char* pattern, std::size_t patternSize, const char* names, std::size_t size) {
  return attempt([&] { matchNames(text(pattern, patternSize), names, size); });
}

// The last call's outcome.
EMSCRIPTEN_KEEPALIVE const char* wb_result_error() { return result.error.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* wb_result_hint() { return result.hint.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* wb_result_meta() { return result.meta.c_str(); }
EMSCRIPTEN_KEEPALIVE std::size_t wb_result_items() { return result.items.size(); }
EMSCRIPTEN_KEEPALIVE const char* wb_result_item_name(std::size_t i) { return result.items[i].name.c_str(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* wb_result_item_data(std::size_t i) { return result.items[i].bytes.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t wb_result_item_size(std::size_t i) { return result.items[i].bytes.size(); }
// Lets the result's memory go once the worker has copied it out.
EMSCRIPTEN_KEEPALIVE void wb_result_clear() { result = Result{}; }

EMSCRIPTEN_KEEPALIVE int wb_export_image(const char* fileName, std::size_t fileNameSize, const std::uint8_t* bytes,
                                         std::size_t size) {
  return attempt([&] { exportImage(text(fileName, fileNameSize), bytes, size); });
}

// The names of the pictures a sidecar names, in sub-image order ("" for a
// sub-image without pixels), as meta {"files": [...], "extra": name}: what
// the worker decodes and hands over before wb_import_image, and the picture
// that would be one sub-image too many.
EMSCRIPTEN_KEEPALIVE int wb_sidecar_files(const char* sidecarName, std::size_t sidecarNameSize, const char* sidecarText,
                                          std::size_t sidecarSize) {
  return attempt([&] {
    const img::Sidecar sidecar = readSidecarNamed(text(sidecarName, sidecarNameSize), sidecarText, sidecarSize);
    result.meta = Json{{"files", sidecar.files}, {"extra", img::extraPictureName(sidecar)}}.dump();
    pictures.assign(sidecar.files.size(), std::nullopt);
  });
}

// Hands over the decoded picture of sub-image `index`: `colour` 0 indexed,
// 1 RGB, 2 RGBA; samples as platform::PngPicture holds them; the palette as
// `paletteCount` R, G, B triples; `alphaCount` tRNS entries.
EMSCRIPTEN_KEEPALIVE int wb_import_picture(std::size_t index, std::uint32_t width, std::uint32_t height, int colour,
                                           const std::uint8_t* samples, std::size_t sampleCount,
                                           const std::uint8_t* palette, std::size_t paletteCount,
                                           const std::uint8_t* alpha, std::size_t alphaCount) {
  return attempt([&] {
    if (index >= pictures.size()) throw std::runtime_error("no such sub-image");
    platform::PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = colour == 0 ? Colour::Indexed : colour == 1 ? Colour::Rgb : Colour::Rgba;
    picture.samples.assign(samples, samples + sampleCount);
    for (std::size_t i = 0; i < paletteCount; ++i) {
      picture.palette.push_back({palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
    }
    picture.paletteAlpha.assign(alpha, alpha + alphaCount);
    pictures[index] = std::move(picture);
  });
}

// `extra` is nonzero when the files given hold the picture export would name
// for one sub-image more (meta "extra" of wb_sidecar_files).
EMSCRIPTEN_KEEPALIVE int wb_import_image(const char* sidecarName, std::size_t sidecarNameSize, const char* sidecarText,
                                         std::size_t sidecarSize, int remap, int extra) {
  const int status = attempt([&] {
    importImage(text(sidecarName, sidecarNameSize), sidecarText, sidecarSize, remap != 0, extra != 0);
  });
  pictures.clear();
  return status;
}

}  // extern "C"
