// The format's reader on plain bytes: archives built in memory by the tests'
// own encoder (support/slf_writer.h), read back from a byte source, one case
// per kind of damage. The source can also fail a read or hold fewer bytes
// than its size claims, as a file that fails or shrinks while it is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "slf/bytes.h"
#include "slf/reader.h"
#include "support/cases.h"
#include "support/slf_writer.h"

namespace {

using slftest::SlfWriter;

constexpr std::uint64_t kNowhere = UINT64_MAX;

// Bytes in memory that can be damaged on request: a read that covers
// `failAt` fails, and `claimedSize`, when set, is the size the source
// reports, more than it holds.
class DamagedSource final : public slf::ByteSource {
 public:
  explicit DamagedSource(std::string bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t size() const override { return claimedSize != 0 ? claimedSize : bytes_.size(); }
  slf::ReadResult read(std::uint64_t offset, std::size_t length, unsigned char* into) override {
    ++reads;
    if (failAt >= offset && failAt - offset < length) return slf::ReadResult::Failed;
    return slf::SpanSource(reinterpret_cast<const unsigned char*>(bytes_.data()), bytes_.size())
        .read(offset, length, into);
  }

  std::uint64_t failAt = kNowhere;
  std::uint64_t claimedSize = 0;
  int reads = 0;

 private:
  std::string bytes_;
};

std::string loadError(slf::ByteSource& source) {
  try {
    slf::Reader reader(source, "game.slf");
  } catch (const slf::SLFError& error) {
    return error.message;
  }
  return "";
}

std::string memberBytes(const slf::Reader& reader, const slf::SLFEntry& entry) {
  std::string bytes;
  reader.readMember(entry, [&bytes](const unsigned char* piece, std::size_t count) {
    bytes.append(reinterpret_cast<const char*>(piece), count);
  });
  return bytes;
}

std::string readError(const slf::Reader& reader, const slf::SLFEntry& entry) {
  try {
    memberBytes(reader, entry);
  } catch (const slf::SLFError& error) {
    return error.message;
  }
  return "";
}

TEST(Reader, GivesBackHeaderRecordsAndMembersAsWritten) {
  const std::string longName(255, 'n');
  slftest::Member unterminated;
  unterminated.name = std::string(256, 'u');
  unterminated.data = "no end";
  unterminated.details = slftest::entryDetails(1, 131000000000000000);
  const std::string bytes = SlfWriter()
                                .libraryName("Maps.slf")
                                .basePath("maps\\")
                                .details(slftest::headerDetails(3, 0xFFFF, 0x0200, 1))
                                .add("maps\\a.dat", "first member")
                                .add("empty.dat", "")
                                .add(unterminated)
                                .build();
  slf::SpanSource source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const slf::Reader reader(source, "maps.slf");

  EXPECT_EQ(reader.archiveName(), "maps.slf");
  EXPECT_EQ(reader.archiveSize(), bytes.size());
  const slf::SLFHeader& header = reader.header();
  EXPECT_EQ(slf::fieldText(header.libraryName), "Maps.slf");
  EXPECT_EQ(slf::fieldText(header.basePath), "maps\\");
  EXPECT_EQ(header.entryCount, 3);
  EXPECT_EQ(slf::usedEntryCount(header), 3);
  EXPECT_EQ(slf::sortMarker(header), 0xFFFF);
  EXPECT_EQ(slf::libraryVersion(header), 0x0200);
  EXPECT_EQ(slf::subdirectoryFlag(header), 1);

  ASSERT_EQ(reader.entries().size(), 3u);
  const slf::SLFEntry& last = reader.entries()[2];
  EXPECT_EQ(slf::fieldText(reader.entries()[0].name), "maps\\a.dat");
  EXPECT_EQ(slf::fieldText(last.name), std::string(256, 'u'));
  EXPECT_EQ(slf::entryState(last), 1);
  EXPECT_EQ(slf::entryModified(last), 131000000000000000u);
  EXPECT_EQ(reader.entries()[0].offset, 532);
  EXPECT_EQ(last.offset, 532 + 12);
  EXPECT_EQ(memberBytes(reader, reader.entries()[0]), "first member");
  EXPECT_EQ(memberBytes(reader, reader.entries()[1]), "");
  EXPECT_EQ(memberBytes(reader, last), "no end");
  const slf::ByteRange range = reader.memberRange(last);
  EXPECT_EQ(range.offset, 544u);
  EXPECT_EQ(range.length, 6u);
}

// Records are read a block at a time: a directory one record longer than a
// block comes back whole and in order, in two reads after the header's.
TEST(Reader, ReadsDirectoriesLongerThanOneBlockInOrder) {
  SlfWriter writer;
  for (std::size_t i = 0; i <= slf::kRecordsPerBlock; ++i) writer.add("f" + std::to_string(i), std::string(i % 3, 'x'));
  DamagedSource source(writer.build());
  const slf::Reader reader(source, "many.slf");
  EXPECT_EQ(source.reads, 3);
  ASSERT_EQ(reader.entries().size(), slf::kRecordsPerBlock + 1);
  for (const std::size_t i : {std::size_t{0}, slf::kRecordsPerBlock - 1, slf::kRecordsPerBlock}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(slf::fieldText(reader.entries()[i].name), "f" + std::to_string(i));
    EXPECT_EQ(memberBytes(reader, reader.entries()[i]), std::string(i % 3, 'x'));
  }
}

// One archive, damaged in one way per row, loaded.
struct LoadCase {
  int line;
  std::string name;
  std::string bytes;
  std::uint64_t failAt;       // a read covering this offset fails
  std::uint64_t claimedSize;  // the size the source reports, when not 0
  std::string error;          // empty: it loads
  std::size_t records;        // how many, when it loads
};
CASES_PRINT_AS_THEIR_NAME(LoadCase)

std::string withRecordInHeader() {
  std::string bytes = SlfWriter().entryCount(1).build();  // the header alone: 532 bytes
  bytes.replace(252, 3, "abc");  // the last 280 bytes begin at header byte 252
  return bytes;
}

const std::string kTwoMembers = SlfWriter().add("a", std::string(600, 'x')).add("b", "y").build();
const std::string kEnded = "Unexpected end of file in 'game.slf'";
const std::string kFailed = "Error reading file 'game.slf'";

const std::vector<LoadCase> kLoadCases = {
    {__LINE__, "empty file", "", kNowhere, 0, kEnded, 0},
    {__LINE__, "one byte", "\x01", kNowhere, 0, kEnded, 0},
    {__LINE__, "header cut at 531 bytes", std::string(531, '\0'), kNowhere, 0, kEnded, 0},
    {__LINE__, "header alone, no records", SlfWriter().build(), kNowhere, 0, "", 0},
    {__LINE__, "count of two, room for none", SlfWriter().entryCount(2).build(), kNowhere, 0, kEnded, 0},
    {__LINE__, "count of 1000 in a small file", SlfWriter().add("a", std::string(300, 'x')).entryCount(1000).build(),
     kNowhere, 0, kEnded, 0},
    {__LINE__, "largest count", SlfWriter().add("a", "b").entryCount(2147483647).build(), kNowhere, 0, kEnded, 0},
    {__LINE__, "count of zero", SlfWriter().add("ignored", "data").entryCount(0).build(), kNowhere, 0, "", 0},
    {__LINE__, "negative count", SlfWriter().add("ignored", "data").entryCount(-1).build(), kNowhere, 0, "", 0},
    {__LINE__, "most negative count", SlfWriter().add("ignored", "data").entryCount(-2147483647 - 1).build(),
     kNowhere, 0, "", 0},
    {__LINE__, "directory overlapping the header", withRecordInHeader(), kNowhere, 0, "", 1},
    {__LINE__, "file cut short but long enough", kTwoMembers.substr(0, kTwoMembers.size() - 100), kNowhere, 0, "", 2},
    {__LINE__, "header read fails", kTwoMembers, 0, 0, kFailed, 0},
    {__LINE__, "header read fails at its last byte", kTwoMembers, 531, 0, kFailed, 0},
    {__LINE__, "directory read fails", kTwoMembers, kTwoMembers.size() - 1, 0, kFailed, 0},
    {__LINE__, "member data unreadable, not read", kTwoMembers, 600, 0, "", 2},
    {__LINE__, "file shrank after its size was taken", kTwoMembers, kNowhere, kTwoMembers.size() + 280, kEnded, 0},
};

class Loading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Loading, RefusesDamageNamingTheArchive) {
  const LoadCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  DamagedSource source(c.bytes);
  source.failAt = c.failAt;
  source.claimedSize = c.claimedSize;
  EXPECT_EQ(loadError(source), c.error);
  if (c.error.empty()) {
    EXPECT_EQ(slf::Reader(source, "game.slf").entries().size(), c.records);
  }
}
INSTANTIATE_TEST_SUITE_P(Each, Loading, ::testing::ValuesIn(kLoadCases), slftest::CaseName());

TEST(Reader, TakesTheDirectoryOverlappingTheHeaderFromThere) {
  const std::string bytes = withRecordInHeader();
  slf::SpanSource source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const slf::Reader reader(source, "tiny.slf");
  ASSERT_EQ(reader.entries().size(), 1u);
  EXPECT_EQ(slf::fieldText(reader.entries()[0].name), "abc");
  EXPECT_EQ(reader.entries()[0].offset, 0);  // the end of the base path
  EXPECT_EQ(reader.entries()[0].length, 1);  // the entry count
}

// A record sink that counts what it is told, and can run out of memory.
class CountingRecords final : public slf::RecordSink {
 public:
  void expect(std::uint64_t count) override {
    expected.push_back(count);
    if (outOfMemory) throw std::bad_alloc();
  }
  void add(const slf::SLFEntry& record) override { names.emplace_back(slf::fieldText(record.name)); }

  bool outOfMemory = false;
  std::vector<std::uint64_t> expected;
  std::vector<std::string> names;
};

// A container of the caller's own learns the count first, then takes the
// records in stored order; a count that cannot fit is refused before the
// sink hears of it, so nothing is allocated for it.
TEST(ReadDirectory, TellsTheCountThenHandsOverTheRecordsInOrder) {
  const std::string bytes = SlfWriter().add("b", "1").add("a", "2").add("b", "3").build();
  slf::SpanSource source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  CountingRecords records;
  EXPECT_EQ(slf::readDirectory(source, "game.slf", records).entryCount, 3);
  EXPECT_EQ(records.expected, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(records.names, (std::vector<std::string>{"b", "a", "b"}));

  const std::string lying = SlfWriter().entryCount(2147483647).build();
  slf::SpanSource lyingSource(reinterpret_cast<const unsigned char*>(lying.data()), lying.size());
  CountingRecords refused;
  EXPECT_THROW(slf::readDirectory(lyingSource, "game.slf", refused), slf::SLFError);
  EXPECT_TRUE(refused.expected.empty());
}

TEST(ReadDirectory, MemoryThatRunsOutIsReportedAsSuch) {
  const std::string bytes = SlfWriter().add("a", "1").build();
  slf::SpanSource source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  CountingRecords records;
  records.outOfMemory = true;
  try {
    slf::readDirectory(source, "game.slf", records);
    FAIL() << "loaded";
  } catch (const slf::SLFError& error) {
    EXPECT_EQ(error.message, "Out of memory");
  }
}

// One member of an archive, its record or the source damaged in one way per
// row, then read.
struct MemberCase {
  int line;
  std::string name;
  std::int32_t offset;
  std::int32_t length;
  std::uint64_t failAt;
  std::uint64_t claimedSize;
  std::string error;  // empty: it reads
};
CASES_PRINT_AS_THEIR_NAME(MemberCase)

// "alpha" at 532..536, "bravo" at 537..541, then two records: 1102 bytes.
const std::string kAlphaBravo = SlfWriter().add("a", "alpha").add("b", "bravo").build();

const MemberCase kMemberCases[] = {
    {__LINE__, "as stored", 532, 5, kNowhere, 0, ""},
    {__LINE__, "ending at the last byte", 1101, 1, kNowhere, 0, ""},
    {__LINE__, "empty at a negative offset", -5, 0, kNowhere, 0, ""},
    {__LINE__, "empty past the end", 2147483647, 0, kNowhere, 0, ""},
    {__LINE__, "negative offset", -1, 5, kNowhere, 0, kEnded},
    {__LINE__, "most negative offset", -2147483647 - 1, 5, kNowhere, 0, kEnded},
    {__LINE__, "negative length", 532, -1, kNowhere, 0, kEnded},
    {__LINE__, "one byte past the end", 1098, 5, kNowhere, 0, kEnded},
    {__LINE__, "starting past the end", 1200, 1, kNowhere, 0, kEnded},
    {__LINE__, "largest offset and length", 2147483647, 2147483647, kNowhere, 0, kEnded},
    {__LINE__, "read fails at its first byte", 532, 5, 532, 0, kFailed},
    {__LINE__, "read fails at its last byte", 532, 5, 536, 0, kFailed},
    {__LINE__, "read fails next to it", 532, 5, 537, 0, ""},
    {__LINE__, "file shrank under it", 1101, 10, kNowhere, 1200, kEnded},
};

class Members : public ::testing::TestWithParam<MemberCase> {};

TEST_P(Members, AreReadOnlyWhereTheyLieInsideTheArchive) {
  const MemberCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  DamagedSource source(kAlphaBravo);
  const slf::Reader reader(source, "game.slf");
  source.failAt = c.failAt;
  source.claimedSize = c.claimedSize;
  slf::SLFEntry entry = reader.entries()[0];
  entry.offset = c.offset;
  entry.length = c.length;
  const int readsBefore = source.reads;
  EXPECT_EQ(readError(reader, entry), c.error);
  if ((c.error == kEnded && c.claimedSize == 0) || c.length == 0) {
    EXPECT_EQ(source.reads, readsBefore) << "read outside the archive, or an empty member";
  }
  const std::optional<slf::ByteRange> range = slf::memberRange(entry, source.size());
  EXPECT_EQ(range.has_value(), c.error != kEnded || c.claimedSize != 0);
}
INSTANTIATE_TEST_SUITE_P(Each, Members, ::testing::ValuesIn(kMemberCases), slftest::CaseName());

TEST(Reader, RefusesTheRangeOfAMemberOutsideTheArchiveNamingIt) {
  const std::string bytes = kAlphaBravo;
  slf::SpanSource source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const slf::Reader reader(source, "dir\\Game.slf");
  slf::SLFEntry entry = reader.entries()[1];
  EXPECT_EQ(reader.memberRange(entry).offset, 537u);
  entry.length = 1000;
  try {
    reader.memberRange(entry);
    FAIL() << "a range past the end";
  } catch (const slf::SLFError& error) {
    EXPECT_EQ(error.message, "Unexpected end of file in 'dir\\Game.slf'");
  }
}

// A member is handed over in pieces of bounded size, so that memory does not
// grow with it.
TEST(Reader, HandsOverLargeMembersInBoundedPieces) {
  const std::string bytes = SlfWriter().add("big", std::string(slf::kMemberPieceSize + 10, 'b')).build();
  slf::SpanSource source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const slf::Reader reader(source, "big.slf");
  std::vector<std::size_t> pieces;
  reader.readMember(reader.entries()[0], [&](const unsigned char*, std::size_t count) { pieces.push_back(count); });
  EXPECT_EQ(pieces, (std::vector<std::size_t>{slf::kMemberPieceSize, 10}));
}

}  // namespace
