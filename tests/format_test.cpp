// The format's writer and reader against each other: archives written with
// slf::Writer into memory and read back with slf::Reader (through
// slf::ArchiveFile, on the in-memory platform).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extract/archive_file.h"
#include "slf/writer.h"
#include "support/byte_sources.h"
#include "support/fake_platform.h"

namespace {

using slftest::FakeFileSystem;

constexpr std::uint64_t kTime = 131000000000000000;  // a FILETIME in 2016

// Members are collected by add and then consumed by write, which clears them; a test that builds
// members by hand pushes them into members_ and then calls write the same way.
class WriteThenRead : public ::testing::Test {
 protected:
  // A member whose bytes are held in memory.
  void add(const std::string& storedName, const std::string& bytes, std::uint64_t recordTime = kTime) {
    slf::Member member;
    member.storedName = storedName;
    member.size = bytes.size();
    member.recordTime = recordTime;
    // Each member gets its own held source, so the writer reads its bytes from memory rather than
    // from the fake file system.
    member.source = std::make_shared<slftest::HeldSource>(bytes);
    members_.push_back(std::move(member));
  }

  // Writes the archive into memory and puts it into the fake file system.
  void write(const std::string& archive, const std::string& libraryName = "Lib.slf",
             const std::string& basePath = "lib\\") {
    // The layout is computed before anything is written, so a size error is thrown here before the
    // sink receives any bytes.
    const slf::Layout layout = slf::layOut(members_, archive);
    const slf::SLFHeader header = slf::makeHeader(libraryName, basePath, members_);
    slf::VectorSink sink;
    slf::Writer(sink, archive).write(header, members_, layout);
    // Clearing lets the next write start from an empty list; the carried-over test depends on this
    // after writing old.slf.
    members_.clear();
    // The sink's bytes become a file in the fake under the archive's name, which is where
    // ArchiveFile opens it.
    fileSystem_.addFile(archive, std::string(sink.bytes().begin(), sink.bytes().end()));
  }

  // Collects the pieces readMember passes to the callback, in the order they arrive, into one
  // string; any SLFError from the read passes through to the caller.
  static std::string memberBytes(const slf::ArchiveFile& archive, const slf::SLFEntry& entry) {
    std::string bytes;
    archive.reader().readMember(entry, [&](const unsigned char* piece, std::size_t count) {
      bytes.append(reinterpret_cast<const char*>(piece), count);
    });
    return bytes;
  }

  // Returns "(read)" when the read succeeds, so a case that was expected to fail shows up as a
  // mismatch against its expected message.
  static std::string readError(const slf::ArchiveFile& reader, const slf::SLFEntry& entry) {
    try {
      memberBytes(reader, entry);
    } catch (const slf::SLFError& error) {
      return error.message;
    }
    return "(read)";
  }

  FakeFileSystem fileSystem_;
  std::vector<slf::Member> members_;
};

TEST_F(WriteThenRead, HeaderRecordsAndBytesComeBackAsWritten) {
  // A 255-character name checks that a name of this length is stored and read back unchanged.
  const std::string longName(255, 'n');
  add("maps\\a.dat", "first member");
  add("empty.dat", "", kTime + 1);
  // A record time of zero is round-tripped too, alongside kTime and kTime + 1.
  add(longName, std::string(3000, '\xff'), 0);
  write("out.slf", "Maps.slf", "maps\\");

  slf::ArchiveFile reader("out.slf", fileSystem_);
  EXPECT_EQ(reader.path(), "out.slf");
  EXPECT_EQ(reader.fileSize(), fileSystem_.contents("out.slf").size());
  const slf::SLFHeader& header = reader.header();
  EXPECT_EQ(slf::fieldText(header.libraryName), "Maps.slf");
  EXPECT_EQ(slf::fieldText(header.basePath), "maps\\");
  EXPECT_EQ(header.entryCount, 3);
  EXPECT_EQ(slf::usedEntryCount(header), 3);
  EXPECT_EQ(slf::sortMarker(header), slf::kSortedMarker);
  EXPECT_EQ(slf::libraryVersion(header), slf::kLibraryVersion);
  EXPECT_EQ(slf::subdirectoryFlag(header), 1);  // a name has a folder

  const std::vector<std::string> names = {"maps\\a.dat", "empty.dat", longName};
  const std::vector<std::string> bytes = {"first member", "", std::string(3000, '\xff')};
  const std::vector<std::uint64_t> times = {kTime, kTime + 1, 0};
  ASSERT_EQ(reader.entries().size(), 3u);
  // Members lie back to back right after the header, in the order they were added; the empty
  // member takes no bytes. So a.dat starts at kHeaderSize, and both empty.dat and the long name
  // start at kHeaderSize + 12.
  std::int64_t offset = slf::kHeaderSize;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const slf::SLFEntry& entry = reader.entries()[i];
    EXPECT_EQ(slf::fieldText(entry.name), names[i]);
    EXPECT_EQ(entry.offset, offset);
    EXPECT_EQ(entry.length, static_cast<std::int32_t>(bytes[i].size()));
    EXPECT_EQ(slf::entryState(entry), slf::kEntryInUse);
    EXPECT_EQ(slf::entryModified(entry), times[i]);
    EXPECT_EQ(memberBytes(reader, entry), bytes[i]);
    offset += entry.length;
  }
}

TEST_F(WriteThenRead, FlatNamesLeaveTheSubdirectoryFlagClear) {
  add("a.dat", "a");
  write("flat.slf");
  EXPECT_EQ(slf::subdirectoryFlag(slf::ArchiveFile("flat.slf", fileSystem_).header()), 0);
}

// Records are coded a block at a time on both sides: a directory one record
// longer than a block comes back whole and in order.
TEST_F(WriteThenRead, DirectoriesLongerThanOneBlockComeBackInOrder) {
  const std::size_t count = slf::kRecordsPerBlock + 1;
  // Member lengths cycle through 0, 1 and 2, so some members of each block are empty.
  for (std::size_t i = 0; i < count; ++i) add("f" + std::to_string(i), std::string(i % 3, 'x'));
  write("many.slf");

  slf::ArchiveFile reader("many.slf", fileSystem_);
  ASSERT_EQ(reader.entries().size(), count);
  // Checks the first record, the last record of the first block and the only record of the second
  // block.
  for (std::size_t i : {std::size_t{0}, slf::kRecordsPerBlock - 1, slf::kRecordsPerBlock}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(slf::fieldText(reader.entries()[i].name), "f" + std::to_string(i));
    EXPECT_EQ(memberBytes(reader, reader.entries()[i]), std::string(i % 3, 'x'));
  }
}

// An archive rewritten from one it has open: members that lie next to each
// other there are read in one range, and come back the same.
TEST_F(WriteThenRead, MembersCarriedOverFromAnOpenArchiveAreReadAsOneRange) {
  add("a.dat", "alpha");
  add("b.dat", "bravo!");
  write("old.slf");
  {
    slf::ArchiveFile old("old.slf", fileSystem_);
    // All carried-over members share one source, which logs every range read from it.
    const auto oldBytes = std::make_shared<slftest::HeldSource>(fileSystem_.contents("old.slf"));
    for (const slf::SLFEntry& entry : old.entries()) {
      slf::Member member;
      member.storedName = slf::fieldText(entry.name);
      member.size = static_cast<std::uint64_t>(entry.length);
      member.source = oldBytes;
      // The member's bytes are taken from this offset within the old archive's bytes, not from the
      // start of the source.
      member.offset = static_cast<std::uint64_t>(entry.offset);
      member.recordTime = slf::entryModified(entry);
      members_.push_back(std::move(member));
    }
    add("c.dat", "charlie");
    write("new.slf");
    // alpha (5) plus bravo! (6) make 11 bytes, read in one range from 532, the offset where the
    // first member starts. Two adjacent members therefore cost one read.
    EXPECT_EQ(oldBytes->reads, std::vector<std::string>{"532+11"});
  }

  slf::ArchiveFile reader("new.slf", fileSystem_);
  ASSERT_EQ(reader.entries().size(), 3u);
  EXPECT_EQ(memberBytes(reader, reader.entries()[0]), "alpha");
  EXPECT_EQ(memberBytes(reader, reader.entries()[1]), "bravo!");
  EXPECT_EQ(memberBytes(reader, reader.entries()[2]), "charlie");
  EXPECT_EQ(slf::entryModified(reader.entries()[1]), kTime);
}

// A member is handed over in pieces no larger than the copy buffer, so that
// memory does not grow with it.
TEST_F(WriteThenRead, LargeMembersArriveInBoundedPieces) {
  // With 10 bytes past one full piece, the reader delivers exactly two pieces: one of
  // kMemberPieceSize and one of 10.
  add("big.dat", std::string(slf::kMemberPieceSize + 10, 'b'));
  write("big.slf");
  slf::ArchiveFile reader("big.slf", fileSystem_);
  std::vector<std::size_t> pieces;
  reader.reader().readMember(reader.entries()[0], [&](const unsigned char*, std::size_t count) { pieces.push_back(count); });
  EXPECT_EQ(pieces, (std::vector<std::size_t>{slf::kMemberPieceSize, 10}));
}

TEST_F(WriteThenRead, MembersOutsideTheFileOrUnreadableAreRefusedNamingTheArchive) {
  add("a.dat", "alpha");
  write("a.slf");
  slf::ArchiveFile reader("a.slf", fileSystem_);
  slf::SLFEntry entry = reader.entries()[0];
  struct Case {
    std::int32_t offset;
    std::int32_t length;
  };
  // The cases are a negative offset, a negative length at the member's real offset, and a range
  // ending one byte past the file (fileSize - 4 + 5).
  for (const Case c : {Case{-1, 5}, Case{532, -1}, Case{static_cast<std::int32_t>(reader.fileSize()) - 4, 5}}) {
    SCOPED_TRACE(::testing::Message() << c.offset << " " << c.length);
    entry.offset = c.offset;
    entry.length = c.length;
    EXPECT_EQ(readError(reader, entry), "Unexpected end of file in 'a.slf'");
  }
  // The failure lands two bytes into the member's bytes, so it is reported as a read error that
  // names the archive.
  fileSystem_.failReadAt = slf::kHeaderSize + 2;
  EXPECT_EQ(readError(reader, reader.entries()[0]), "Error reading file 'a.slf'");
}

TEST_F(WriteThenRead, ArchivesOf2GiBOrMoreAreRefusedBeforeAnythingIsWritten) {
  slf::Member member;
  // The member's bytes alone would fit under the limit, but its record pushes the total past it,
  // and layOut throws.
  member.size = slf::kMaxArchiveSize - slf::kHeaderSize;  // fits, but its record does not
  members_.push_back(member);
  try {
    slf::layOut(members_, "huge.slf");
    FAIL() << "laid out";
  } catch (const slf::SLFError& error) {
    EXPECT_EQ(error.message, "Archive would be 2 GiB or larger 'huge.slf'");
  }
  // An empty log shows the file system was never touched.
  EXPECT_TRUE(fileSystem_.log.empty());
}

}  // namespace
