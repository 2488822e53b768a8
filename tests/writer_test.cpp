// The archive writer on plain bytes: archives written into memory from
// members held in memory, decoded back with the format's own decoders, and
// one case per way the output or a source can fail.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "slf/writer.h"
#include "support/byte_sources.h"
#include "support/cases.h"

namespace {

using slftest::HeldSource;

constexpr std::uint64_t kTime = 131000000000000000;  // a FILETIME in 2016

slf::Member member(const std::string& storedName, std::shared_ptr<slf::ByteSource> source, std::uint64_t offset,
                   std::uint64_t size, const std::string& sourceName, std::uint64_t recordTime = kTime) {
  slf::Member m;
  m.storedName = storedName;
  m.size = size;
  m.recordTime = recordTime;
  m.source = std::move(source);
  m.offset = offset;
  m.sourceName = sourceName;
  return m;
}

// A member that is a whole source of its own, named after its stored name.
slf::Member held(const std::string& storedName, const std::string& bytes, std::uint64_t recordTime = kTime) {
  return member(storedName, std::make_shared<HeldSource>(bytes), 0, bytes.size(), storedName, recordTime);
}

std::string written(const std::vector<slf::Member>& members, const std::string& libraryName = "Lib.slf",
                    const std::string& basePath = "lib\\") {
  const slf::Layout layout = slf::layOut(members, "out.slf");
  slf::VectorSink sink;
  slf::Writer(sink, "out.slf").write(slf::makeHeader(libraryName, basePath, members), members, layout);
  return std::string(sink.bytes().begin(), sink.bytes().end());
}

const unsigned char* bytesAt(const std::string& archive, std::size_t offset) {
  return reinterpret_cast<const unsigned char*>(archive.data()) + offset;
}

// The members' bytes follow the header in the order given (the caller's
// lookup order), the records follow them in the same order, and the header
// says what the game reads.
TEST(Writer, LaysOutHeaderMembersAndRecordsInTheOrderGiven) {
  const std::string longName(255, 'n');
  const std::vector<slf::Member> members = {held("maps\\b.dat", "first member"), held("A.dat", "", kTime + 1),
                                            held(longName, std::string(3000, '\xff'), 0)};
  const std::string archive = written(members, "Maps.slf", "maps\\");

  ASSERT_EQ(archive.size(), slf::kHeaderSize + 12 + 3000 + 3 * slf::kEntrySize);
  EXPECT_EQ(archive.size(), slf::layOut(members, "out.slf").archiveSize);
  const slf::SLFHeader header = slf::decodeHeader(bytesAt(archive, 0));
  EXPECT_EQ(slf::fieldText(header.libraryName), "Maps.slf");
  EXPECT_EQ(slf::fieldText(header.basePath), "maps\\");
  EXPECT_EQ(header.entryCount, 3);
  EXPECT_EQ(slf::usedEntryCount(header), 3);
  EXPECT_EQ(slf::sortMarker(header), slf::kSortedMarker);
  EXPECT_EQ(slf::libraryVersion(header), slf::kLibraryVersion);
  EXPECT_EQ(slf::subdirectoryFlag(header), 1);  // a name has a folder

  const std::vector<std::string> bytes = {"first member", "", std::string(3000, '\xff')};
  const std::vector<std::uint64_t> times = {kTime, kTime + 1, 0};
  std::size_t offset = slf::kHeaderSize;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const slf::SLFEntry entry = slf::decodeEntry(bytesAt(archive, archive.size() - (3 - i) * slf::kEntrySize));
    EXPECT_EQ(slf::fieldText(entry.name), members[i].storedName);
    EXPECT_EQ(entry.offset, static_cast<std::int32_t>(offset));
    EXPECT_EQ(entry.length, static_cast<std::int32_t>(bytes[i].size()));
    EXPECT_EQ(slf::entryState(entry), slf::kEntryInUse);
    EXPECT_EQ(slf::entryModified(entry), times[i]);
    EXPECT_EQ(archive.substr(offset, bytes[i].size()), bytes[i]);
    offset += bytes[i].size();
  }
}

TEST(Writer, FlatNamesLeaveTheSubdirectoryFlagClearAndLongTextsAreCut) {
  const std::vector<slf::Member> members = {held("a.dat", "a")};
  const std::string archive = written(members, std::string(300, 'L'), std::string(300, 'B'));
  const slf::SLFHeader header = slf::decodeHeader(bytesAt(archive, 0));
  EXPECT_EQ(slf::subdirectoryFlag(header), 0);
  EXPECT_EQ(slf::fieldText(header.libraryName), std::string(255, 'L'));
  EXPECT_EQ(slf::fieldText(header.basePath), std::string(255, 'B'));
}

// Every source is read once, the empty one too (a source that is a file is
// opened and checked then); members that follow each other in one source
// are read as one range.
TEST(Writer, ReadsEachSourceOnceAndARunOfOneSourceAsOneRange) {
  const auto old = std::make_shared<HeldSource>("xxalphabravo!charlie");
  const auto empty = std::make_shared<HeldSource>("");
  const std::vector<slf::Member> members = {
      member("a.dat", old, 2, 5, "old.slf"),  member("b.dat", old, 7, 6, "old.slf"),
      member("e.dat", empty, 0, 0, "e.dat"),  member("c.dat", old, 13, 7, "old.slf"),
      member("d.dat", old, 7, 6, "old.slf"),  // a second record of b's bytes
  };
  const std::string archive = written(members);
  EXPECT_EQ(old->reads, (std::vector<std::string>{"2+11", "13+7", "7+6"}));
  EXPECT_EQ(empty->reads, std::vector<std::string>{"0+0"});
  EXPECT_EQ(archive.substr(slf::kHeaderSize, 24), "alphabravo!charliebravo!");
}

// The plan names the pieces without reading a source; carrying it out by
// hand gives the bytes that write() gives.
TEST(Writer, APlanCarriedOutByHandGivesTheArchiveThatWriteGives) {
  const auto old = std::make_shared<HeldSource>("..alphabravo!..");
  std::vector<slf::Member> members = {member("a.dat", old, 2, 5, "old.slf"), member("b.dat", old, 7, 6, "old.slf"),
                                      held("c.dat", "charlie")};
  for (std::size_t i = 0; i < slf::kRecordsPerBlock; ++i) members.push_back(held("f" + std::to_string(i), "f"));
  const slf::Layout layout = slf::layOut(members, "out.slf");
  const slf::SLFHeader header = slf::makeHeader("Lib.slf", "lib\\", members);

  const std::vector<slf::Piece> plan = slf::planArchive(header, members, layout);
  EXPECT_TRUE(old->reads.empty());
  ASSERT_EQ(plan.size(), 1 + 2 + slf::kRecordsPerBlock + 2);  // header, runs and files, two blocks of records
  EXPECT_EQ(plan[0].made.size(), slf::kHeaderSize);
  EXPECT_EQ(plan[1].source, old.get());
  EXPECT_EQ(plan[1].offset, 2u);
  EXPECT_EQ(plan[1].length, 11u);
  EXPECT_EQ(plan[1].firstMember, 0u);
  EXPECT_EQ(plan[1].memberCount, 2u);
  EXPECT_EQ(plan[2].source, members[2].source.get());
  EXPECT_EQ(plan[2].firstMember, 2u);
  EXPECT_EQ(plan[plan.size() - 2].made.size(), slf::kRecordsPerBlock * slf::kEntrySize);
  EXPECT_EQ(plan.back().made.size(), 3 * slf::kEntrySize);

  std::string byHand;
  std::uint64_t total = 0;
  for (const slf::Piece& piece : plan) {
    total += piece.length;
    if (piece.source == nullptr) {
      byHand.append(piece.made.begin(), piece.made.end());
      continue;
    }
    std::string range(static_cast<std::size_t>(piece.length), '\0');
    ASSERT_EQ(piece.source->read(piece.offset, range.size(), reinterpret_cast<unsigned char*>(range.data())),
              slf::ReadResult::Complete);
    byHand += range;
  }
  EXPECT_EQ(total, layout.archiveSize);
  EXPECT_EQ(byHand, written(members));
}

// A sink with a copy of its own gets every range that is not a small source
// read whole; the rest is staged and written in one piece.
TEST(Writer, HandsRangesButNotSmallWholeSourcesToASinkThatCopies) {
  class CopyingSink final : public slf::ByteSink {
   public:
    bool write(const unsigned char*, std::size_t count) override {
      steps.push_back("write " + std::to_string(count));
      return true;
    }
    slf::CopyResult copyFrom(slf::ByteSource&, std::uint64_t offset, std::uint64_t length) override {
      steps.push_back("copy " + std::to_string(offset) + "+" + std::to_string(length));
      return slf::CopyResult::Copied;
    }
    std::vector<std::string> steps;
  };
  const auto old = std::make_shared<HeldSource>("..ab..");
  const std::vector<slf::Member> members = {held("a.dat", "aaaa"), member("b.dat", old, 2, 2, "old.slf"),
                                            held("c.dat", "cc"), held("big.dat", std::string(300 * 1024, 'x'))};
  CopyingSink sink;
  slf::Writer(sink, "out.slf").write(slf::makeHeader("L", "", members), members, slf::layOut(members, "out.slf"));
  EXPECT_EQ(sink.steps, (std::vector<std::string>{"write 536", "copy 2+2", "write 2", "copy 0+307200",
                                                  "write 1120"}));
}

// Without one, a large range goes through the writer's buffer a megabyte at
// a time.
TEST(Writer, CopiesALargeMemberThroughItsBufferInPiecesOfAMegabyte) {
  const std::string big(3 * 1024 * 1024 + 10, 'b');
  const auto source = std::make_shared<HeldSource>(big);
  const std::vector<slf::Member> members = {member("big.dat", source, 0, big.size(), "big.dat")};
  const std::string archive = written(members);
  EXPECT_EQ(source->reads, (std::vector<std::string>{"0+1048576", "1048576+1048576", "2097152+1048576",
                                                     "3145728+10"}));
  EXPECT_EQ(archive.substr(slf::kHeaderSize, big.size()), big);
}

TEST(Writer, RefusesArchivesOf2GiBOrMoreBeforeWriting) {
  const auto refusal = [](std::vector<std::uint64_t> sizes) -> std::string {
    std::vector<slf::Member> members;
    for (const std::uint64_t size : sizes) members.push_back(member("m", nullptr, 0, size, "m"));
    try {
      return std::to_string(slf::layOut(members, "huge.slf").archiveSize);
    } catch (const slf::SLFError& error) {
      return error.message;
    }
  };
  const std::uint64_t room = slf::kMaxArchiveSize - slf::kHeaderSize;  // for members and records
  const std::string refused = "Archive would be 2 GiB or larger 'huge.slf'";
  EXPECT_EQ(refusal({room - slf::kEntrySize}), std::to_string(slf::kMaxArchiveSize));
  EXPECT_EQ(refusal({room - slf::kEntrySize + 1}), refused);  // the member fits, its record does not
  EXPECT_EQ(refusal({room / 2 + 1, room / 2 + 1}), refused);  // the second member does not fit
  EXPECT_EQ(refusal({room + 1}), refused);
}

// The error a source of the caller's may throw from a read.
struct SourcesOwnError {
  std::string message;
};
class ThrowingSource final : public slf::ByteSource {
 public:
  std::uint64_t size() const override { return 3; }
  slf::ReadResult read(std::uint64_t, std::size_t, unsigned char*) override { throw SourcesOwnError{"gone"}; }
};

// Each way of failing: the error, the members announced before it (with an
// announcement, what precedes each member is written out first), and what
// the sink received.
struct FailureCase {
  int line;
  std::string name;
  std::function<std::vector<slf::Member>()> members;
  bool announcing;
  std::size_t failingWrite;  // of the sink, 1 for the first; 0 for none
  std::string error;
  std::vector<std::size_t> announced;
  std::size_t bytesWritten;
};
CASES_PRINT_AS_THEIR_NAME(FailureCase)

std::vector<slf::Member> twoSmall() { return {held("a.dat", "aaaa"), held("b.dat", "bb")}; }
std::vector<slf::Member> secondEndsEarly() {
  std::vector<slf::Member> members = twoSmall();
  auto shortSource = std::make_shared<HeldSource>("bb");
  shortSource->claimSize(6);
  members[1] = member("b.dat", shortSource, 0, 6, "b.dat");
  return members;
}
std::vector<slf::Member> secondFails() {
  std::vector<slf::Member> members = twoSmall();
  auto failing = std::make_shared<HeldSource>("bb");
  failing->failFrom = 0;
  members[1] = member("b.dat", failing, 0, 2, "b.dat");
  return members;
}
std::vector<slf::Member> largeFailsMidway() {
  auto failing = std::make_shared<HeldSource>(std::string(3 << 20, 'x'));
  failing->failFrom = 2 << 20;
  return {held("a.dat", "aaaa"), member("big.dat", failing, 0, 3 << 20, "big.dat")};
}
std::vector<slf::Member> runEndsEarly() {
  auto old = std::make_shared<HeldSource>("..ab");
  return {held("a.dat", "aaaa"), member("b.dat", old, 2, 2, "old.slf"), member("c.dat", old, 4, 3, "old.slf")};
}
std::vector<slf::Member> secondThrows() {
  return {held("a.dat", "aaaa"), member("b.dat", std::make_shared<ThrowingSource>(), 0, 3, "b.dat")};
}

const std::size_t kHeaderAndA = slf::kHeaderSize + 4;
const FailureCase kFailures[] = {
    {__LINE__, "sink refuses the first write", twoSmall, false, 1, "Error writing archive 'out.slf'", {}, 0},
    {__LINE__, "sink refuses the header", twoSmall, true, 1, "Error writing archive 'out.slf'", {}, 0},
    {__LINE__, "sink refuses the first member", twoSmall, true, 2, "Error writing archive 'out.slf'", {0},
     slf::kHeaderSize},
    {__LINE__, "sink refuses the records", twoSmall, true, 3, "Error writing archive 'out.slf'", {0, 1},
     kHeaderAndA},
    {__LINE__, "source ends before its size", secondEndsEarly, false, 0, "Unexpected end of file in 'b.dat'", {},
     kHeaderAndA},
    {__LINE__, "source ends and the write before it fails", secondEndsEarly, false, 1,
     "Error writing archive 'out.slf'", {}, 0},
    {__LINE__, "source fails", secondFails, true, 0, "Error reading file 'b.dat'", {0, 1}, kHeaderAndA},
    {__LINE__, "large source fails midway", largeFailsMidway, false, 0, "Error reading file 'big.dat'", {},
     kHeaderAndA + (2 << 20)},
    {__LINE__, "run of an old archive ends early", runEndsEarly, false, 0, "Unexpected end of file in 'old.slf'", {},
     kHeaderAndA},
    {__LINE__, "source throws its own error after what precedes it is written", secondThrows, false, 0, "own: gone",
     {}, kHeaderAndA},
    {__LINE__, "source throws and the write before it fails", secondThrows, false, 1,
     "Error writing archive 'out.slf'", {}, 0},
};

class WriterFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriterFailures, AreReportedAfterWhatPrecedesThem) {
  const FailureCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  const std::vector<slf::Member> members = c.members();
  slftest::FailingSink sink(c.failingWrite == 0 ? SIZE_MAX : c.failingWrite);
  std::vector<std::size_t> announced;
  slf::BeforeMember beforeMember;
  if (c.announcing) beforeMember = [&](std::size_t i, const slf::Member&) { announced.push_back(i); };
  std::string error = "(written)";
  try {
    slf::Writer(sink, "out.slf")
        .write(slf::makeHeader("L", "", members), members, slf::layOut(members, "out.slf"), beforeMember);
  } catch (const slf::SLFError& e) {
    error = e.message;
  } catch (const SourcesOwnError& e) {
    error = "own: " + e.message;
  }
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(announced, c.announced);
  EXPECT_EQ(sink.bytes().size(), c.bytesWritten);
}
INSTANTIATE_TEST_SUITE_P(Each, WriterFailures, ::testing::ValuesIn(kFailures), slftest::CaseName());

}  // namespace
