#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/buffered_copy.h"
#include "slf/archive.h"
#include "support/cases.h"
#include "support/fake_platform.h"
#include "support/slf_writer.h"

namespace {

using slftest::FakeFileSystem;
using slftest::SlfWriter;

struct Outcome {
  bool written = false;
  std::string error;  // empty when no SLFError was thrown
};

// Puts an archive holding `members` into the fake and extracts its first entry.
class ExtractTest : public ::testing::Test {
 protected:
  Outcome extractFirst(const std::string& exdir, slf::SLFFlags flags, SlfWriter writer) {
    fileSystem.addFile("test.slf", writer.libraryName("Lib.slf").build());
    slf::SLFArchive archive("test.slf", flags, exdir, fileSystem);
    fileSystem.log.clear();
    Outcome outcome;
    try {
      outcome.written = archive.extract(archive.entries.front());
    } catch (const slf::SLFError& error) {
      outcome.error = error.message;
    }
    return outcome;
  }

  FakeFileSystem fileSystem;
};

// `walk`: the status queries and folders made, in order. A folder inside
// one the walk made is made without asking, and a file there gets no
// existence check: such a folder holds nothing yet.
struct OutputPathCase {
  int line;
  std::string exdir, basePath, storedName;
  slf::SLFFlags flags;
  std::string outputPath;
  std::vector<std::string> walk;
};
const OutputPathCase kOutputPathCases[] = {
      {__LINE__, "out", "ignored\\", "faces\\a.sti", 0, "out\\faces\\a.sti",
       {"status out", "mkdir out", "mkdir out\\faces"}},
      {__LINE__, "out", "ignored\\", "faces\\a.sti", slf::JunkPaths, "out\\a.sti", {"status out", "mkdir out"}},
      {__LINE__, "", "data\\", "faces\\a.sti", 0, "data\\faces\\a.sti",
       {"status data", "mkdir data", "mkdir data\\faces"}},
      {__LINE__, "", "data", "a.sti", 0, "dataa.sti", {"status dataa.sti"}},
      {__LINE__, "", "", "x/y/z.dat", slf::JunkPaths, "x/y/z.dat", {"status x", "mkdir x", "mkdir x\\y"}},
      {__LINE__, "", "", "a\\b/c.dat", slf::JunkPaths, "b/c.dat", {"status b", "mkdir b"}},
      {__LINE__, "C:\\games\\", "", "x\\y.dat", 0, "C:\\games\\x\\y.dat",
       {"status C:\\games", "mkdir C:\\games", "mkdir C:\\games\\x"}},
      {__LINE__, "C:/games", "", "x/y.dat", 0, "C:/games\\x/y.dat",
       {"status C:\\games", "mkdir C:\\games", "mkdir C:\\games\\x"}},
      {__LINE__, "C:x", "", "y.dat", 0, "C:x\\y.dat", {"status C:x", "mkdir C:x"}},
      {__LINE__, "\\tmp", "", "a.dat", 0, "\\tmp\\a.dat", {"status \\tmp", "mkdir \\tmp"}},
      // an empty component or "." is the folder itself: asked about, never assumed missing
      {__LINE__, "out\\\\", "", "a.dat", 0, "out\\\\a.dat",
       {"status out", "mkdir out", "status out\\", "status out\\\\a.dat"}},
      {__LINE__, "out", "", "./a.dat", 0, "out\\./a.dat", {"status out", "mkdir out", "status out\\.", "mkdir out\\."}},
};
class OutputPaths : public ExtractTest, public ::testing::WithParamInterface<OutputPathCase> {};

TEST_P(OutputPaths, AreBuiltAndEveryPrefixWalked) {
  const OutputPathCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  const Outcome outcome = extractFirst(c.exdir, c.flags, SlfWriter().basePath(c.basePath).add(c.storedName, "bytes"));
  ASSERT_EQ(outcome.error, "");
  EXPECT_TRUE(outcome.written);
  EXPECT_EQ(fileSystem.walkLog(), c.walk);
  EXPECT_EQ(fileSystem.contents(c.outputPath), "bytes");
}
INSTANTIATE_TEST_SUITE_P(Each, OutputPaths, ::testing::ValuesIn(kOutputPathCases), slftest::CaseLine());

TEST_F(ExtractTest, ExistingDirectoriesAreQueriedNotCreated) {
  fileSystem.addDirectory("out");
  fileSystem.addDirectory("out\\faces");
  extractFirst("out", 0, SlfWriter().add("faces\\a.sti", "1"));
  EXPECT_EQ(fileSystem.walkLog(), (std::vector<std::string>{"status out", "status out\\faces", "status out\\faces\\a.sti"}));
}

// Over a run the file system is asked only what the run cannot know: a
// folder it made holds only what it wrote there, and a folder it found or made
// stays one.
TEST_F(ExtractTest, RunAsksOnlyWhatItDoesNotKnow) {
  fileSystem.addDirectory("out");
  fileSystem.addFile("test.slf", SlfWriter()
                                     .add("faces\\a.sti", "1")
                                     .add("faces\\b.sti", "2")
                                     .add("faces\\A.STI", "3")
                                     .add("faces\\a.sti", "4")
                                     .add("c.sti", "5")
                                     .add("faces\\late.sti", "6")
                                     .add("faces/deep\\d.sti", "7")
                                     .add("faces\\DEEP\\e.sti", "8")
                                     .build());
  slf::SLFArchive archive("test.slf", 0, "out", fileSystem);
  fileSystem.log.clear();
  std::vector<bool> written;
  for (const slf::SLFEntry& entry : archive.entries) {
    // Another program puts a file where the sixth entry goes.
    if (written.size() == 5) fileSystem.addFile("out\\faces\\late.sti", "theirs");
    written.push_back(archive.extract(entry));
  }
  EXPECT_EQ(written, (std::vector<bool>{true, true, true, false, true, false, true, true}));
  EXPECT_EQ(fileSystem.log,
            (std::vector<std::string>{
                "status out", "status out\\faces", "mkdir out\\faces",  // out was there, faces is new
                "create out\\faces\\a.sti", "write out\\faces\\a.sti 1", "commit out\\faces\\a.sti",
                "create out\\faces\\b.sti", "write out\\faces\\b.sti 1", "commit out\\faces\\b.sti",
                // equal to a written name but for letter case: asked, as the file system may fold it
                "status out\\faces\\A.STI", "create out\\faces\\A.STI", "write out\\faces\\A.STI 1",
                "commit out\\faces\\A.STI",
                "status out\\faces\\a.sti",  // written before: there
                "status out\\c.sti", "create out\\c.sti", "write out\\c.sti 1", "commit out\\c.sti",
                // the other program's file stops the commit; then asked, and reported as there
                "create out\\faces\\late.sti", "write out\\faces\\late.sti 1", "commit out\\faces\\late.sti",
                "status out\\faces\\late.sti",
                // a folder inside a folder made here is made without asking
                "mkdir out\\faces\\deep", "create out\\faces/deep\\d.sti", "write out\\faces/deep\\d.sti 1",
                "commit out\\faces/deep\\d.sti",
                "status out\\faces\\DEEP", "mkdir out\\faces\\DEEP", "create out\\faces\\DEEP\\e.sti",
                "write out\\faces\\DEEP\\e.sti 1", "commit out\\faces\\DEEP\\e.sti"}));
  EXPECT_EQ(fileSystem.contents("out\\faces\\a.sti"), "1");
  EXPECT_EQ(fileSystem.contents("out\\faces\\late.sti"), "theirs");
}

TEST_F(ExtractTest, ExistingFileIsLeftAloneUnlessOverwriteIsSet) {
  fileSystem.addDirectory("out");
  fileSystem.addFile("out\\a.dat", "old");
  Outcome outcome = extractFirst("out", 0, SlfWriter().add("a.dat", "new"));
  EXPECT_FALSE(outcome.written);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(fileSystem.contents("out\\a.dat"), "old");
  EXPECT_EQ(fileSystem.log.back(), "status out\\a.dat");  // nothing opened

  outcome = extractFirst("out", slf::Overwrite, SlfWriter().add("a.dat", "new"));
  EXPECT_TRUE(outcome.written);
  EXPECT_EQ(fileSystem.contents("out\\a.dat"), "new");
  EXPECT_EQ(fileSystem.log, (std::vector<std::string>{"status out", "status out\\a.dat", "replace out\\a.dat",
                                                      "write out\\a.dat 3", "commit out\\a.dat"}));
}

TEST_F(ExtractTest, EmptyEntryWritesAnEmptyFileWhereverItsOffsetPoints) {
  slftest::Member member;
  member.name = "empty.dat";
  member.overrideOffset = true;
  member.offset = 2000000000;
  const Outcome outcome = extractFirst("out", 0, SlfWriter().add(member));
  EXPECT_TRUE(outcome.written);
  EXPECT_TRUE(fileSystem.exists("out\\empty.dat"));
  EXPECT_EQ(fileSystem.contents("out\\empty.dat"), "");
}

struct FailureCase {
  int line;
  const char* name;
  std::function<void(FakeFileSystem&, slftest::Member&)> arrange;
  std::string message;
  bool outputRemains;  // an earlier file at the output path is there and survives
};
std::vector<FailureCase> failureCases() {
  return {
      {__LINE__, "directory cannot be made",
       [](FakeFileSystem& fs, slftest::Member&) { fs.failCreateDirectory.insert("out\\sub"); },
       "Can't create directory 'out\\sub'", false},
      {__LINE__, "component is a file",
       [](FakeFileSystem& fs, slftest::Member&) { fs.addFile("out\\sub", "f"); },
       "Can't create directory 'out\\sub'", false},
      {__LINE__, "length has its top bit set",
       [](FakeFileSystem&, slftest::Member& m) { m.overrideLength = true, m.length = -5; },
       "Out of memory", true},
      {__LINE__, "entry runs past the end",
       [](FakeFileSystem&, slftest::Member& m) { m.overrideLength = true, m.length = 1 << 30; },
       "Unexpected end of file in 'Lib.slf'", true},
      {__LINE__, "offset is negative",
       [](FakeFileSystem&, slftest::Member& m) { m.overrideOffset = true, m.offset = -1; },
       "Unexpected end of file in 'Lib.slf'", true},
      {__LINE__, "read fails", [](FakeFileSystem& fs, slftest::Member&) { fs.failRead = true; },
       "Error reading file 'Lib.slf'", true},
      {__LINE__, "output is a directory",
       [](FakeFileSystem& fs, slftest::Member&) {
         fs.addDirectory("out\\sub");
         fs.addDirectory("out\\sub\\a.dat");
       },
       "Can't open file 'out\\sub\\a.dat'", false},
      {__LINE__, "output is a device",
       [](FakeFileSystem& fs, slftest::Member&) {
         fs.addDirectory("out\\sub");
         fs.addOther("out\\sub\\a.dat");
       },
       "Can't open file 'out\\sub\\a.dat'", false},
      {__LINE__, "file cannot be created", [](FakeFileSystem& fs, slftest::Member&) { fs.failCreateFile = true; },
       "Can't open file 'out\\sub\\a.dat'", true},
      {__LINE__, "write fails", [](FakeFileSystem& fs, slftest::Member&) { fs.failWrite = true; },
       "Error writing file 'out\\sub\\a.dat'", true},
      {__LINE__, "close fails", [](FakeFileSystem& fs, slftest::Member&) { fs.failClose = true; },
       "Error writing file 'out\\sub\\a.dat'", true},
      {__LINE__, "rename fails", [](FakeFileSystem& fs, slftest::Member&) { fs.failCommit = true; },
       "Can't open file 'out\\sub\\a.dat'", true},
  };
}
CASES_PRINT_AS_THEIR_NAME(FailureCase)
class Failures : public ExtractTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, HaveTheirMessageAndLeaveTheWalkBehind) {
  const FailureCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  fileSystem.addDirectory("out");
  if (c.outputRemains) {
    fileSystem.addDirectory("out\\sub");
    fileSystem.addFile("out\\sub\\a.dat", "old");
  }
  slftest::Member member;
  member.name = "sub\\a.dat";
  member.data = "new bytes";
  c.arrange(fileSystem, member);
  const bool readFails = fileSystem.failRead;
  fileSystem.failRead = false;  // the archive itself must load
  fileSystem.addFile("test.slf", SlfWriter().libraryName("Lib.slf").add(member).build());
  slf::SLFArchive archive("test.slf", slf::Overwrite, "out", fileSystem);
  fileSystem.failRead = readFails;
  try {
    archive.extract(archive.entries.front());
    ADD_FAILURE() << "no error";
  } catch (const slf::SLFError& error) {
    EXPECT_EQ(error.message, c.message);
  }
  EXPECT_TRUE(fileSystem.exists("out"));
  if (c.outputRemains) {
    EXPECT_EQ(fileSystem.contents("out\\sub\\a.dat"), "old");
  }
  const bool committed = std::any_of(fileSystem.log.begin(), fileSystem.log.end(),
                                     [](const std::string& line) { return line.rfind("commit", 0) == 0; });
  EXPECT_EQ(committed, fileSystem.failCommit || fileSystem.failClose);  // only a failure at commit reaches it
}
INSTANTIATE_TEST_SUITE_P(Each, Failures, ::testing::ValuesIn(failureCases()), slftest::CaseName());

// The member is read before the output path is looked at, so a read error is
// reported also when the existing file would be kept, and nothing there is
// opened. A member longer than one copy piece is read ahead by its first piece
// and, when the file is kept, read through to its end.
TEST_F(ExtractTest, ReadFailureComesBeforeTheExistenceCheck) {
  constexpr std::uint64_t kPiece = platform::kCopyPieceSize;
  constexpr std::uint64_t kNone = UINT64_MAX;
  struct Case {
    const char* what;
    std::uint64_t length;
    bool pastTheEnd;
    std::uint64_t failAt;  // offset within the member whose read fails, or kNone
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the member runs past the end", 10, true, kNone, "Unexpected end of file in 'Lib.slf'"},
      {"a small member", 10, false, 3, "Error reading file 'Lib.slf'"},
      {"the first piece of a large member", 3 * kPiece, false, 100, "Error reading file 'Lib.slf'"},
      {"the last byte of a large member", 3 * kPiece, false, 3 * kPiece - 1, "Error reading file 'Lib.slf'"},
      {"nothing", 3 * kPiece, false, kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fileSystem = FakeFileSystem();
    fileSystem.addDirectory("out");
    fileSystem.addFile("out\\a.dat", "old");
    slftest::Member member;
    member.name = "a.dat";
    member.data = std::string(static_cast<std::size_t>(c.length), 'n');
    if (c.pastTheEnd) {
      member.overrideLength = true;
      member.length = 1000;
    }
    fileSystem.addFile("test.slf", SlfWriter().libraryName("Lib.slf").add(member).build());
    slf::SLFArchive archive("test.slf", 0, "out", fileSystem);
    const slf::SLFEntry entry = archive.entries.front();
    if (c.failAt != kNone) fileSystem.failReadAt = static_cast<std::uint64_t>(entry.offset) + c.failAt;
    fileSystem.log.clear();
    Outcome outcome;
    try {
      outcome.written = archive.extract(entry);
    } catch (const slf::SLFError& error) {
      outcome.error = error.message;
    }
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(fileSystem.contents("out\\a.dat"), "old");
    // "status out"; the output path only once the first piece was read.
    const bool firstPieceRead = !c.pastTheEnd && c.failAt >= platform::kCopyPieceSize;
    EXPECT_EQ(fileSystem.walkLog().size(), firstPieceRead ? 2u : 1u);
    EXPECT_EQ(fileSystem.log.size(), fileSystem.walkLog().size());    // nothing created or replaced
  }
}

// A large member goes out as its first piece, read before the existence
// check, and the rest streamed after it.
TEST_F(ExtractTest, LargeMemberIsWrittenAsItsFirstPieceAndTheStreamedRest) {
  constexpr std::size_t kPiece = platform::kCopyPieceSize;
  std::string data(2 * kPiece + 5, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 >> 7);
  const Outcome outcome = extractFirst("out", 0, SlfWriter().add("big.dat", data));
  EXPECT_TRUE(outcome.written);
  EXPECT_EQ(fileSystem.contents("out\\big.dat"), data);
  EXPECT_EQ(fileSystem.log, (std::vector<std::string>{"status out", "mkdir out",  // out is new: big.dat is not there
                                                      "create out\\big.dat",
                                                      "write out\\big.dat " + std::to_string(kPiece),
                                                      "copy out\\big.dat " + std::to_string(kPiece + 5),
                                                      "commit out\\big.dat"}));
}

// Small members that follow one another are read ahead together; each still
// comes out with exactly its own bytes, across the ends of what was read
// ahead, and a read failure is reported at the member whose bytes fail, not
// at one whose read-ahead reached them.
TEST_F(ExtractTest, MembersReadAheadTogetherKeepTheirBytesAndTheirReadFailures) {
  constexpr std::size_t kMembers = 40;
  constexpr std::size_t kFailing = 30;
  SlfWriter writer;
  for (std::size_t i = 0; i < kMembers; ++i) {
    std::string data(40 * 1024 + i, static_cast<char>('a' + i % 26));
    data.front() = static_cast<char>(i);
    writer.add("m" + std::to_string(i), data);
  }
  fileSystem.addDirectory("out");
  fileSystem.addFile("test.slf", writer.libraryName("Lib.slf").build());
  slf::SLFArchive archive("test.slf", 0, "out", fileSystem);
  const std::vector<slf::SLFEntry> entries(archive.entries.begin(), archive.entries.end());
  fileSystem.failReadAt = static_cast<std::uint64_t>(entries[kFailing].offset) + 7;
  for (std::size_t i = 0; i < kFailing; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(archive.extract(entries[i]));
    const std::string bytes = fileSystem.contents("out\\m" + std::to_string(i));
    ASSERT_EQ(bytes.size(), 40 * 1024 + i);
    EXPECT_EQ(bytes.front(), static_cast<char>(i));
    EXPECT_EQ(bytes.substr(1), std::string(bytes.size() - 1, static_cast<char>('a' + i % 26)));
  }
  try {
    archive.extract(entries[kFailing]);
    ADD_FAILURE() << "no error";
  } catch (const slf::SLFError& error) {
    EXPECT_EQ(error.message, "Error reading file 'Lib.slf'");
  }
  EXPECT_FALSE(fileSystem.exists("out\\m" + std::to_string(kFailing)));
}

TEST_F(ExtractTest, NameEndingInASeparatorCannotBeOpened) {
  EXPECT_EQ(extractFirst("out", 0, SlfWriter().add("dir\\", "x")).error, "Can't open file 'out\\dir\\'");
  EXPECT_TRUE(fileSystem.exists("out\\dir"));
  fileSystem = FakeFileSystem();
  EXPECT_EQ(extractFirst("out", slf::JunkPaths, SlfWriter().add("dir\\", "x")).error, "Can't open file 'out\\'");
}

struct HostileCase {
  int line;
  std::string exdir, basePath, storedName;
  slf::SLFFlags flags;
  std::string shownPath;
};
const HostileCase kHostileCases[] = {
      {__LINE__, "out", "", "a\\..\\..\\x", 0, "out\\a\\..\\..\\x"},
      {__LINE__, "out", "", "../x", 0, "out\\../x"},
      {__LINE__, "out", "", "..", 0, "out\\.."},
      {__LINE__, "out", "", "sub\\..", 0, "out\\sub\\.."},
      {__LINE__, "out", "", "\\x", 0, "out\\\\x"},
      {__LINE__, "out", "", "/x", 0, "out\\/x"},
      {__LINE__, "out", "", "C:\\x", 0, "out\\C:\\x"},
      {__LINE__, "out", "", "C:x", 0, "out\\C:x"},
      {__LINE__, "out", "", "x:\\y", 0, "out\\x:\\y"},
      {__LINE__, "out", "", "file.txt:stream", 0, "out\\file.txt:stream"},
      {__LINE__, "out", "", "dir\\../../x", slf::JunkPaths, "out\\../../x"},
      {__LINE__, "out", "", "dir\\\\x", slf::JunkPaths, "out\\x"},  // the cut makes it safe: not refused
      {__LINE__, "", "..\\", "x", 0, "..\\x"},
      {__LINE__, "", "\\abs\\", "x", 0, "\\abs\\x"},
      {__LINE__, "", "/abs/", "x", 0, "/abs/x"},
      {__LINE__, "", "C:\\games\\", "x", 0, "C:\\games\\x"},
      {__LINE__, "", "", "\\x", 0, "\\x"},
      {__LINE__, "", "", "a/../../x", 0, "a/../../x"},
      {__LINE__, "out", "", "con\\x", 0, "out\\con\\x"},      // a device name, where the system reserves it
      {__LINE__, "out", "", "a\\.. \\x", 0, "out\\a\\.. \\x"},  // a name Windows reduces to ".."
};
class HostileNames : public ExtractTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileNames, AreRefusedBeforeAnythingIsTouched) {
  const HostileCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  fileSystem.windowsNames = true;
  const Outcome outcome = extractFirst(c.exdir, c.flags, SlfWriter().basePath(c.basePath).add(c.storedName, "x"));
  if (c.shownPath == "out\\x") {
    EXPECT_EQ(outcome.error, "");
    return;
  }
  EXPECT_EQ(outcome.error, "Unsafe path '" + c.shownPath + "'");
  EXPECT_TRUE(fileSystem.log.empty()) << fileSystem.log.front();
}
INSTANTIATE_TEST_SUITE_P(Each, HostileNames, ::testing::ValuesIn(kHostileCases), slftest::CaseLine());

TEST_F(ExtractTest, OrdinaryDotsAndTrustedOutputDirectoryAreAllowed) {
  for (const std::string name : {"..x", "y..dat", ".\\a", "a.\\b", "...."}) {
    fileSystem = FakeFileSystem();
    EXPECT_EQ(extractFirst("out", 0, SlfWriter().add(name, "1")).error, "") << name;
  }
  fileSystem = FakeFileSystem();
  fileSystem.addDirectory("..");
  EXPECT_EQ(extractFirst("..\\out", 0, SlfWriter().add("a", "1")).error, "");
  EXPECT_EQ(fileSystem.contents("..\\out\\a"), "1");
}

}  // namespace
