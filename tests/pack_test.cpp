// arcpack on the in-memory platform: the lookup order, the record encoding,
// the bytes of a packed tree, the walk, the command line, failures after the
// archive was started, and --check.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "arcpack/front.h"
#include "arcpack/pack.h"
#include "slf/archive.h"
#include "support/cases.h"
#include "support/fake_platform.h"
#include "support/pack_fixture.h"
#include "support/slf_writer.h"

namespace {

using slftest::FakeConsole;
using slftest::FakeFileSystem;
using slftest::Member;
using slftest::SlfWriter;
using slftest::kNovember2001;
using slftest::member;


// Reduces a three-way comparison result of any magnitude to -1, 0 or 1, so a table's expected
// order can be compared directly and negated for the swapped pair.
int sign(int value) { return (value > 0) - (value < 0); }

// Where the build has no Unicode library, every name outside ASCII gets a
// second warning: twins under the current engine's folding were not sought.
const bool folding = slf::unicodeFolding().available();
// Gives the extra warning line for one name, or an empty string when the build has folding. The
// subject is everything before the colon, so callers pass "'name'" for --check output or "arcpack:
// 'name'" for the packer's standard error.
std::string notCompared(const std::string& subject) {
  if (folding) return std::string();
  return subject +
         ": warning: not compared with the other names under the current engine's Unicode case folding: this build "
         "has no Unicode library\n";
}

// Each pair is checked four ways: both argument orders, the wildcard matcher, and keys folded once
// and compared as plain bytes. All four must agree on one order.
TEST(LookupOrder, FoldsOnlyLettersAndComparesUnsignedBytes) {
  struct Case {
    std::string left, right;
    int order;
  };
  // Only ASCII letters fold, to lower case. 'Z' becomes 'z' (0x7A), which is above '_' (0x5F),
  // while a raw 'Z' (0x5A) would be below it. A name sorts before longer names it begins, and
  // bytes 0x80 and up compare unsigned, so 0xC4 lands after 'z'.
  const std::vector<Case> cases = {
      {"a", "B", -1},
      {"Z", "_", 1},           // folded 'z' sorts after '_', raw 'Z' would not
      {"_", "a", -1},
      {"A", "a", 0},           // cannot both be found
      {"Data\\X.STI", "data\\x.sti", 0},
      {"ab", "a", 1},          // a name sorts after every name it begins with
      {"", "a", -1},
      {"\xC4", "z", 1},        // bytes above 0x7F are unsigned and come last
      {"\xC4", "\xE4", -1},    // and are not folded
      {"a\\b", "a.b", 1},      // the backslash is an ordinary byte: 0x5C
      {"a\\b", "a_b", -1},
  };
  for (const Case& c : cases) {
    // The trace joins both names, so a failing row shows which pair broke.
    SCOPED_TRACE(c.left + " <> " + c.right);
    EXPECT_EQ(sign(slf::compareLookupOrder(c.left, c.right)), c.order);
    // Swapping the operands must flip the sign, and names equal after folding must stay at 0 both
    // ways.
    EXPECT_EQ(sign(slf::compareLookupOrder(c.right, c.left)), -c.order);
    // The matcher's fold and the writer's order agree on what is the same name.
    EXPECT_EQ(slf::wildcardMatch(c.left, c.right), c.order == 0);
    // Keys folded once, compared as plain bytes, sort names the same way.
    EXPECT_EQ(sign(slf::lookupKey(c.left).compare(slf::lookupKey(c.right))), c.order);
  }
}

// The archive is built from awkward values: a 256-byte name that fills its field with no zero
// byte, a length of -5 in place of the real one, state 7, a large modified time and an in-use
// count of -3. Decoding and re-encoding the header and each record must reproduce the test
// writer's bytes exactly.
TEST(Encoding, EncodersInvertTheDecodersAndAgreeWithTheTestWriter) {
  Member negative;
  negative.name = std::string(256, 'n');  // no terminator
  negative.data = "x";
  negative.overrideLength = true;
  negative.length = -5;
  negative.details = slftest::entryDetails(7, 0xFEDCBA9876543210ull);
  Member dated;
  dated.name = "dir\\dated.dat";
  dated.data = "dated";
  dated.details = slftest::entryDetails(0, kNovember2001);
  // The test writer stores the library name and base path as given, so the base path here already
  // carries its trailing backslash.
  const std::string bytes = SlfWriter()
                                .libraryName("Lib.slf")
                                .basePath("base\\")
                                .details(slftest::headerDetails(-3, 0xFFFF, 0x0200, 1))
                                .add(negative)
                                .add(dated)
                                .build();
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());

  const slf::SLFHeader header = slf::decodeHeader(raw);
  std::string encoded(slf::kHeaderSize, '\0');
  slf::encodeHeader(header, reinterpret_cast<unsigned char*>(encoded.data()));
  EXPECT_EQ(encoded, bytes.substr(0, slf::kHeaderSize));
  // The in-use count comes back exactly as stored, negative included, with no clamping to the
  // number of records.
  EXPECT_EQ(slf::usedEntryCount(header), -3);

  // The directory is the run of fixed-size records at the end of the file, so the two records
  // start two record sizes before the end.
  const std::size_t directory = bytes.size() - 2 * slf::kEntrySize;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t at = directory + i * slf::kEntrySize;
    const slf::SLFEntry entry = slf::decodeEntry(raw + at);
    std::string record(slf::kEntrySize, '\0');
    slf::encodeEntry(entry, reinterpret_cast<unsigned char*>(record.data()));
    EXPECT_EQ(record, bytes.substr(at, slf::kEntrySize));
  }
  // The first record is the unterminated, negative-length one; its state and time must survive
  // decoding unchanged.
  const slf::SLFEntry first = slf::decodeEntry(raw + directory);
  EXPECT_EQ(slf::entryState(first), 7);
  EXPECT_EQ(slf::entryModified(first), 0xFEDCBA9876543210ull);

  // The details the writer side sets are the bytes the test writer lays down.
  slf::SLFHeader made = header;
  // Only the in-use count (12) and the subdirectory flag (clear) are set. The other two detail
  // fields keep the values decoded from the header, 0xFFFF and 0x0200.
  slf::setHeaderDetails(made, 12, slf::Subdirectories::Absent);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(made.reserved), 16),
            slftest::headerDetails(12, 0xFFFF, 0x0200, 0));
  slf::SLFEntry entry = first;
  // The source record is in state 7, and the result must match entryDetails(0, ...). Setting the
  // details therefore also resets the state to 0, besides storing the time.
  slf::setEntryDetails(entry, kNovember2001);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.reserved), 16), slftest::entryDetails(0, kNovember2001));
}

// An archive given to --check, and what --check prints and returns.
struct CheckCase {
  // The source line of the case, filled with __LINE__, so a failure can be traced to its row in
  // the table.
  int line;
  std::string name;
  std::string archive;
  // Placed before "--check x.slf" on the command line.
  std::vector<std::string> options;
  // The exact standard output expected; standard error must stay empty in every case.
  std::string out;
  int status;
};

// The tail of the warning for a name holding bytes above 0x7F. The expected text puts the quoted
// name in front of it.
const std::string kNonAscii =
    ": warning: name holds bytes outside ASCII: the original game compares them as bytes of the player's code "
    "page, where they may stand for other letters\n";
// The tail of an error that reads "...: error: same name as 'X'" followed by this text.
const std::string kEngineTwin =
    " once letter case and Unicode forms are folded: the current engine keeps only one of the two\n";

// A fake tree, arcpack run over it, and what came out.
class PackTest : public slftest::PackFixture {
 protected:
  // True when any logged file-system call starts with the prefix. rfind(prefix, 0) only tries
  // position 0, so "create" matches "create out.slf" but not a line that merely contains the word.
  bool logHas(const std::string& prefix) const {
    return std::any_of(fileSystem.log.begin(), fileSystem.log.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }
};

// --check on one archive of a table (one test per case): what it prints and
// returns.
CASES_PRINT_AS_THEIR_NAME(CheckCase)
class CheckTable : public PackTest, public ::testing::WithParamInterface<CheckCase> {
 protected:
  // Stores the case's bytes as x.slf in the fake file system and appends "--check x.slf" after the
  // case's options. It then compares the status and standard output. Findings go to standard
  // output, which is why standard error must be empty.
  void check(const CheckCase& c) {
    SCOPED_CASE_TRACE(c);
    fileSystem.addFile("x.slf", c.archive);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--check", "x.slf"});
    EXPECT_EQ(pack(arguments), c.status);
    EXPECT_EQ(console.out, c.out);
    EXPECT_EQ(console.err, "");
  }
};

// Two folders and four files, one with a time one step later, are packed with an explicit library
// name and the base path "base", which gains a trailing backslash.
TEST_F(PackTest, SmallTreeGivesExactlyTheseBytes) {
  fileSystem.addDirectory("tree");
  fileSystem.addDirectory("tree/A");
  fileSystem.addDirectory("tree/a_");
  addFile("tree/b.dat", "BB");
  addFile("tree/A/c.dat", "");
  addFile("tree/a_/x", "X", kNovember2001 + 1);
  addFile("tree/Z.txt", "zz");

  ASSERT_EQ(pack({"-n", "Lib.slf", "-b", "base", "out.slf", "tree"}), 0) << console.err;
  const std::string archive = fileSystem.contents("out.slf");

  // Lookup order: '\' (0x5C) before '_' (0x5F), and Z folded after b.
  const std::string expected = SlfWriter()
                                   .libraryName("Lib.slf")
                                   .basePath("base\\")
                                   .details(slftest::headerDetails(4, 0xFFFF, 0x0200, 1))
                                   .add(member("A\\c.dat", "", kNovember2001))
                                   .add(member("a_\\x", "X", kNovember2001 + 1))
                                   .add(member("b.dat", "BB", kNovember2001))
                                   .add(member("Z.txt", "zz", kNovember2001))
                                   .build();
  // The expected archive lists records in lookup order. "A\c.dat" comes first because '\' (0x5C)
  // is below the '_' (0x5F) of "a_\x", and "b.dat" precedes "Z.txt" because Z folds to z. The
  // in-use count is 4, the subdirectory flag is 1 because names have folders, and a_\x keeps its
  // own later time.
  EXPECT_EQ(archive, expected);

  // The same facts spelled out, independent of either encoder.
  ASSERT_EQ(archive.size(), 532u + 5u + 4u * 280u);
  // The size is 532 header bytes, 5 data bytes ("" + "X" + "BB" + "zz") and four 280-byte records.
  // At offset 512 come a 32-bit 4, then the 16 detail bytes: in-use count 4, 0xFFFF, 0x0200 and
  // the flag 1.
  EXPECT_EQ(archive.substr(512, 20), std::string("\x04\0\0\0\x04\0\0\0\xFF\xFF\x00\x02\x01\0\0\0\0\0\0\0", 20));
  EXPECT_EQ(archive.substr(532, 5), "XBBzz");  // member data in record order, right after the header
  // The last record belongs to Z.txt. It holds the zero-padded 256-byte name field, the offset and
  // length at 256, and 16 detail bytes at 264.
  const std::string lastRecord = archive.substr(archive.size() - 280);
  EXPECT_EQ(lastRecord.substr(0, 6), std::string("Z.txt\0", 6));
  // The offset is 535 = 532 + 1 ("X") + 2 ("BB"), since the empty "A\c.dat" takes no bytes.
  EXPECT_EQ(lastRecord.substr(256, 8), std::string("\x17\x02\0\0\x02\0\0\0", 8));  // offset 535, length 2
  // The detail bytes are spelled out literally rather than through entryDetails, so a mistake
  // shared by both encoders would still fail here.
  EXPECT_EQ(lastRecord.substr(264, 16), std::string("\0\0\0\0\x00\x60\x1e\x39\xdf\x69\xc1\x01\0\0\0\0", 16));
}

// Only regular files become records. The empty subfolder adds nothing, so no stored name has a
// folder.
TEST_F(PackTest, FlatTreeHasNoSubdirectoriesAndKeepsItsFolderAsBasePath) {
  fileSystem.addDirectory("flat");
  addFile("flat/a", "1");
  fileSystem.addDirectory("flat/empty-folder");
  ASSERT_EQ(pack({"flat.slf", "flat"}), 0) << console.err;
  // Byte 524 is the subdirectory flag: the ninth of the detail bytes that start at 516. It was 1
  // in the small tree above and must be zero here.
  EXPECT_EQ(fileSystem.contents("flat.slf")[524], '\0');
  // Without -b the base path is the folder's own name plus a backslash, stored at offset 256.
  EXPECT_EQ(fileSystem.contents("flat.slf").substr(256, 6), std::string("flat\\\0", 6));
  EXPECT_EQ(storedNames("flat.slf"), std::vector<std::string>{"a"});
}

TEST_F(PackTest, SameTreeListedInAnotherOrderWithOtherTimesGivesTheSameBytes) {
  // Builds the same three files each time; only their times shift with the argument.
  const auto makeTree = [this](std::uint64_t modified) {
    fileSystem.addDirectory("tree");
    fileSystem.addDirectory("tree/Sub");
    addFile("tree/one", "1", modified);
    addFile("tree/Sub/two", "22", modified + 7);
    addFile("tree/three", "333", modified + 99);
  };
  makeTree(kNovember2001);
  // The second argument, 1005393600, is the value parseSourceDateEpoch turns into kNovember2001.
  // With it every record gets that one time, so the files' differing times cannot change the
  // bytes.
  ASSERT_EQ(pack({"out.slf", "tree"}, "1005393600"), 0) << console.err;
  const std::string first = fileSystem.contents("out.slf");

  // Assigning a fresh FakeFileSystem drops the first tree, its files and the call log.
  fileSystem = FakeFileSystem();
  // Directory listings now come back reversed, so any dependence on listing order would change the
  // archive.
  fileSystem.listInReverse = true;
  makeTree(kNovember2001 + 123456789);
  ASSERT_EQ(pack({"out.slf", "tree"}, "1005393600"), 0) << console.err;
  // The same bytes appear despite the reversed listing and times shifted by 123456789.
  EXPECT_EQ(fileSystem.contents("out.slf"), first);
  EXPECT_EQ(storedNames("out.slf"), (std::vector<std::string>{"one", "Sub\\two", "three"}));

  // Without it the files' own times are stored.
  ASSERT_EQ(pack({"-f", "out.slf", "tree"}), 0) << console.err;
  // The -f flag is needed because out.slf already exists. Without the epoch each record keeps its
  // own file's time, and the last record, "three", shows kNovember2001 + 123456789 + 99.
  slf::SLFArchive archive("out.slf", 0, "", fileSystem);
  EXPECT_EQ(slf::entryModified(archive.entries.back()), kNovember2001 + 123456789 + 99);
}

// The link to "elsewhere" is followed and its file is stored under the link's name. The archive is
// excluded by identity: tree/out.slf and its alias alias.slf are both left out, while
// tree/sub/out.slf, a different file with the same base name, is packed.
TEST_F(PackTest, LinksAreFollowedAndTheArchiveIsKnownByIdentity) {
  fileSystem.addDirectory("elsewhere");
  addFile("elsewhere/shared.dat", "shared");
  fileSystem.addDirectory("tree");
  fileSystem.addDirectory("tree/sub");
  addFile("tree/a.dat", "a");
  fileSystem.addLink("tree/linked", "elsewhere");
  addFile("tree/out.slf", "the old archive");
  fileSystem.addLink("tree/alias.slf", "tree/out.slf");  // the archive under another name
  addFile("tree/sub/out.slf", "not the archive, whatever its name");

  // The -f flag is needed because tree/out.slf already exists and is replaced.
  ASSERT_EQ(pack({"-f", "tree/out.slf", "tree"}), 0) << console.err;
  EXPECT_EQ(storedNames("tree/out.slf"), (std::vector<std::string>{"a.dat", "linked\\shared.dat", "sub\\out.slf"}));
}

TEST_F(PackTest, WalkEndsBeforeTheArchiveIsCreated) {
  fileSystem.addDirectory("tree");
  fileSystem.addDirectory("tree/sub");
  addFile("tree/sub/x", "x");
  ASSERT_EQ(pack({"-v", "out.slf", "tree"}), 0) << console.err;
  std::vector<std::string> steps;
  // Keeps only the listing, creation and commit calls, dropping reads and writes from the log.
  for (const std::string& line : fileSystem.log) {
    if (line.rfind("list", 0) == 0 || line.rfind("create", 0) == 0 || line.rfind("commit", 0) == 0) {
      steps.push_back(line);
    }
  }
  // Both folders are listed before out.slf is created, so a failure during the walk leaves no
  // archive behind. The commit is the last step of a successful write.
  EXPECT_EQ(steps, (std::vector<std::string>{"list tree", "list tree/sub", "create out.slf", "commit out.slf"}));
  // With -v each stored name is printed, then a summary. The 813 bytes are 532 header + 1 data
  // byte + one 280-byte record.
  EXPECT_EQ(console.out, "sub\\x\n1 file, 813 bytes written to 'out.slf'\n");
}

// Failures once the archive has been started: the report names what failed,
// the unfinished archive is discarded, and an archive being replaced stays.
struct WriteFailureCase {
  int line;
  std::string name;
  // Applied to the fresh fake file system after the tree is made and before pack runs: either a
  // failure switch or contents that differ when the file is opened.
  std::function<void(FakeFileSystem&)> fault;
  // The message expected after "arcpack: " on standard error.
  std::string error;
  std::string lastStep;  // the last file-system call, on out.slf
};
// For "close" and "rename" the last call logged on out.slf is the commit. The other failures after
// creation end with a discard. An empty last step means the placement itself was last: "create
// out.slf" for a new archive, "replace out.slf" with -f.
std::vector<WriteFailureCase> writeFailureCases() {
  return {
      {__LINE__, "create", [](FakeFileSystem& fs) { fs.failCreateFile = true; }, "Can't create archive 'out.slf'", ""},
      {__LINE__, "write",
       [](FakeFileSystem& fs) { fs.failWrite = true; }, "Error writing archive 'out.slf'", "discard"},
      {__LINE__, "close", [](FakeFileSystem& fs) { fs.failClose = true; }, "Error writing archive 'out.slf'", "commit"},
      {__LINE__, "rename",
       [](FakeFileSystem& fs) { fs.failCommit = true; }, "Can't create archive 'out.slf'", "commit"},
      {__LINE__, "open source",
       [](FakeFileSystem& fs) { fs.failOpenForReading = true; }, "Can't open file 'tree/a.dat'", "discard"},
      {__LINE__, "read source",
       [](FakeFileSystem& fs) { fs.failRead = true; }, "Error reading file 'tree/a.dat'", "discard"},
      {__LINE__, "source cut short after the walk",
       [](FakeFileSystem& fs) { fs.contentsWhenOpened["tree/a.dat"] = "da"; },
       "File changed while packing 'tree/a.dat'", "discard"},
      {__LINE__, "source grown after the walk",
       [](FakeFileSystem& fs) { fs.contentsWhenOpened["tree/a.dat"] = "data and more"; },
       "File changed while packing 'tree/a.dat'", "discard"},
      {__LINE__, "source written to while it is read",
       [](FakeFileSystem& fs) {
         // The contents keep the walked length of four bytes but differ in letters, and the time
         // at opening is one step later than at the walk.
         fs.contentsWhenOpened["tree/a.dat"] = "DATA";
         fs.modifiedWhenOpened["tree/a.dat"] = kNovember2001 + 1;
       },
       "File changed while packing 'tree/a.dat'", "discard"},
      {__LINE__, "folder takes no new file", [](FakeFileSystem& fs) { fs.folderRefusesNewFiles = true; },
       "Can't create archive 'out.slf'", ""},
  };
}
CASES_PRINT_AS_THEIR_NAME(WriteFailureCase)
class WriteFailures : public PackTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// Each fault runs twice on a fresh fake file system: once writing a new out.slf, and once
// replacing an existing one with -f.
TEST_P(WriteFailures, DiscardTheArchive) {
  const WriteFailureCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "new");
    fileSystem = FakeFileSystem();
    fileSystem.addDirectory("tree");
    addFile("tree/a.dat", "data");
    if (replacing) fileSystem.addFile("out.slf", "old archive");
    c.fault(fileSystem);
    std::vector<std::string> arguments{"out.slf", "tree"};
    if (replacing) arguments.insert(arguments.begin(), "-f");
    // Every fault gives status 1 and exactly one error line.
    EXPECT_EQ(pack(arguments), 1);
    EXPECT_EQ(console.err, "arcpack: " + c.error + "\n");
    // A new archive must not exist after the failure, and a replaced one must still hold its old
    // contents.
    EXPECT_EQ(fileSystem.exists("out.slf"), replacing);
    if (replacing) {
      EXPECT_EQ(fileSystem.contents("out.slf"), "old archive");
    }
    const std::string placed = replacing ? "replace" : "create";
    // The last logged call pins down the step on which the archive was given up.
    EXPECT_EQ(fileSystem.log.back(), (c.lastStep.empty() ? placed : c.lastStep) + " out.slf");
  }
}
INSTANTIATE_TEST_SUITE_P(Each, WriteFailures, ::testing::ValuesIn(writeFailureCases()), slftest::CaseName());

// Small members are read into one buffer that goes out in one write; a large
// one is copied on its own. Whatever is shown or reported about a member comes
// after the bytes before it are written, so a failed write is reported first
// and with the names shown that were shown before it without the buffer.
TEST_F(PackTest, SmallMembersGoOutTogetherAndAFailedWriteIsReportedFirst) {
  // Collects only the calls that move archive bytes into out.slf: buffered writes and whole-file
  // copies.
  const auto archiveSteps = [this] {
    std::vector<std::string> steps;
    for (const std::string& line : fileSystem.log) {
      if (line.rfind("write ", 0) == 0 || line.rfind("copy ", 0) == 0) steps.push_back(line);
    }
    return steps;
  };
  const auto makeTree = [this] {
    fileSystem = FakeFileSystem();
    fileSystem.addDirectory("tree");
    addFile("tree/a.dat", "aaaa");
    addFile("tree/b.dat", "bb");
    // At 300 KiB this file is copied on its own instead of going through the buffer.
    addFile("tree/big.dat", std::string(300 * 1024, 'x'));
  };

  makeTree();
  ASSERT_EQ(pack({"out.slf", "tree"}), 0) << console.err;
  // Quiet run: one 538-byte write (532 header + "aaaa" + "bb"), the 307200-byte copy of big.dat,
  // then 840 bytes for three 280-byte records.
  EXPECT_EQ(archiveSteps(), (std::vector<std::string>{"write out.slf 538", "copy out.slf 307200", "write out.slf 840"}));
  EXPECT_EQ(storedNames("out.slf"), (std::vector<std::string>{"a.dat", "b.dat", "big.dat"}));

  makeTree();
  ASSERT_EQ(pack({"-v", "out.slf", "tree"}), 0) << console.err;
  // With -v the header and each small member go out as separate writes of 532, 4 and 2 bytes, so
  // each name is printed after its bytes are written.
  EXPECT_EQ(archiveSteps(), (std::vector<std::string>{"write out.slf 532", "write out.slf 4", "write out.slf 2",
                                                      "copy out.slf 307200", "write out.slf 840"}));

  for (const bool listing : {false, true}) {
    SCOPED_TRACE(listing ? "-v" : "quiet");
    makeTree();
    fileSystem.failWrite = true;
    // Every write fails and b.dat is shorter than when walked. The write carrying the earlier
    // bytes fails first, so only that error is expected, and with -v no name may be printed before
    // it.
    fileSystem.contentsWhenOpened["tree/b.dat"] = "b";  // cut short after the walk
    EXPECT_EQ(pack(listing ? std::vector<std::string>{"-v", "out.slf", "tree"}
                           : std::vector<std::string>{"out.slf", "tree"}),
              1);
    // The combined output holds both streams, so this also proves nothing reached standard output.
    EXPECT_EQ(console.combined, "arcpack: Error writing archive 'out.slf'\n");
    EXPECT_FALSE(fileSystem.exists("out.slf"));
  }
}

// The files are opened when their turn comes and closed once their bytes
// have been copied and checked: however many there are, one is open at a time.
TEST_F(PackTest, OpensOneFileAtATime) {
  fileSystem.addDirectory("tree");
  for (const std::string name : {"a.dat", "b.dat", "c.dat"}) addFile("tree/" + name, name);
  addFile("tree/big.dat", std::string(300 * 1024, 'x'));
  ASSERT_EQ(pack({"out.slf", "tree"}), 0) << console.err;
  // The fake's high-water mark of source files open at once must be 1, and none may still be open
  // after pack returns.
  EXPECT_EQ(fileSystem.mostOpenInputs, 1u);
  EXPECT_EQ(fileSystem.openInputs, 0u);
  // big.dat sorts between b.dat and c.dat because '.' (0x2E) is below 'i' in "b.dat" against
  // "big.dat".
  EXPECT_EQ(storedNames("out.slf"), (std::vector<std::string>{"a.dat", "b.dat", "big.dat", "c.dat"}));
}

TEST_F(PackTest, CommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out, err;
    // Left empty, no archive is expected and none is read back.
    std::string libraryName = {}, basePath = {};  // of out.slf, when packed
  };
  const std::string hint = "Try 'arcpack --help' for more information.\n";
  // Options may follow operands. "--library-name" takes the next argument even when it is "-v",
  // and short options combine as in "-vn N" and "-nL". "--base-path=" gives an empty base path and
  // "--" ends the options. Slashes in -b become backslashes and one trailing backslash is added. A
  // 256-byte library name, and a 255-byte base path that reaches 256 with its backslash, are
  // refused without the usage hint.
  const std::vector<Case> cases = {
      {{"out.slf", "tree"}, 0, "", "", "out.slf", "tree\\"},
      {{"-n", "Lib.SLF", "-b", "data/maps", "out.slf", "tree"}, 0, "", "", "Lib.SLF", "data\\maps\\"},
      {{"--library-name=L", "--base-path", "x\\", "out.slf", "tree"}, 0, "", "", "L", "x\\"},
      {{"-nL", "-bx/", "out.slf", "tree"}, 0, "", "", "L", "x\\"},
      {{"out.slf", "-v", "tree", "--library-name", "-v"}, 0, "a.dat\n1 file, 813 bytes written to 'out.slf'\n", "",
       "-v", "tree\\"},
      {{"-vn", "N", "out.slf", "tree"}, 0, "a.dat\n1 file, 813 bytes written to 'out.slf'\n", "", "N", "tree\\"},
      {{"--base-path=", "--", "out.slf", "tree"}, 0, "", "", "out.slf", ""},
      {{"-x"}, 1, "", "arcpack: invalid option -- 'x'\n" + hint},
      {{"-fz", "out.slf", "tree"}, 1, "", "arcpack: invalid option -- 'z'\n" + hint},
      {{"--nope", "out.slf", "tree"}, 1, "", "arcpack: unrecognized option '--nope'\n" + hint},
      {{"--forc", "out.slf", "tree"}, 1, "", "arcpack: unrecognized option '--forc'\n" + hint},
      {{"--force=yes", "out.slf", "tree"}, 1, "", "arcpack: option '--force' doesn't allow an argument\n" + hint},
      {{"out.slf", "tree", "-n"}, 1, "", "arcpack: option requires an argument -- 'n'\n" + hint},
      {{"out.slf", "tree", "--base-path"}, 1, "", "arcpack: option '--base-path' requires an argument\n" + hint},
      {{}, 1, "", "arcpack: missing ARCHIVE and FOLDER\n" + hint},
      {{"out.slf"}, 1, "", "arcpack: missing FOLDER after 'out.slf'\n" + hint},
      {{"out.slf", "tree", "more"}, 1, "", "arcpack: extra operand 'more'\n" + hint},
      {{"--check", "a.slf", "tree"}, 1, "", "arcpack: extra operand 'tree'\n" + hint},
      {{"--", "-v"}, 1, "", "arcpack: missing FOLDER after '-v'\n" + hint},
      {{"-x", "--help"}, 1, "", "arcpack: invalid option -- 'x'\n" + hint},
      {{"-n", std::string(256, 'L'), "out.slf", "tree"}, 1, "",
       "arcpack: Library name longer than 255 bytes '" + std::string(256, 'L') + "'\n"},
      {{"-b", std::string(255, 'b'), "out.slf", "tree"}, 1, "",
       "arcpack: Base path longer than 255 bytes '" + std::string(255, 'b') + "\\'\n"},
      {{"--version", "-x"}, 0, "arcpack " ARCDIG_VERSION "\n", ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Each argument is cut to 20 bytes in the trace so the 255- and 256-byte ones stay readable.
    for (const std::string& argument : c.arguments) shown += argument.substr(0, 20) + " ";
    SCOPED_TRACE(shown);
    // A fresh tree for every case, so an archive left by one case cannot make the next one need
    // -f.
    fileSystem = FakeFileSystem();
    fileSystem.addDirectory("tree");
    addFile("tree/a.dat", "a");
    EXPECT_EQ(pack(c.arguments), c.status);
    EXPECT_EQ(console.out, c.out);
    EXPECT_EQ(console.err, c.err);
    // Failing cases, and cases with no expected library name such as --version, must leave no
    // out.slf. The rest are opened and their header fields read back.
    if (c.status != 0 || c.libraryName.empty()) {
      EXPECT_FALSE(fileSystem.exists("out.slf"));
      continue;
    }
    slf::SLFArchive archive("out.slf", 0, "", fileSystem);
    EXPECT_EQ(slf::fieldText(archive.header.libraryName), c.libraryName);
    EXPECT_EQ(slf::fieldText(archive.header.basePath), c.basePath);
  }

  // -h placed before an invalid option still prints the usage and succeeds, whereas "-x --help" in
  // the table fails.
  ASSERT_EQ(pack({"-h", "-x"}), 0);
  EXPECT_EQ(console.out.rfind("Usage: arcpack [OPTION]... ARCHIVE FOLDER\n", 0), 0u);
  EXPECT_EQ(console.err, "");
}

// --check and --info are modes: ARCHIVE is their operand, and options may
// stand before or after it; --check=ARCHIVE is another spelling.
TEST_F(PackTest, CheckAndInfoTakeTheArchiveAsAnOperand) {
  fileSystem.addDirectory("tree");
  addFile("tree/a.dat", "a");
  // The archive checked below. Its default library name, faces.slf, is what --info prints on its
  // first line.
  ASSERT_EQ(pack({"faces.slf", "tree"}), 0);
  const std::string checked = "1 entry, no problems found\n";
  const std::string hint = "Try 'arcpack --help' for more information.\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out, err;  // out: its first line
  };
  // --exclude is accepted alongside either mode, and naming both --check and --info is refused.
  const std::vector<Case> cases = {
      {{"--check", "faces.slf"}, 0, checked, ""},
      {{"--check", "-v", "faces.slf"}, 0, checked, ""},
      {{"--check", "--strict", "faces.slf"}, 0, checked, ""},
      {{"faces.slf", "--check", "--strict", "-v"}, 0, checked, ""},
      {{"--check=faces.slf", "-v"}, 0, checked, ""},
      {{"--check=faces.slf", "--exclude=*.tmp"}, 0, checked, ""},
      {{"--exclude=*.tmp", "--info=faces.slf"}, 0, "library name\tfaces.slf\n", ""},
      {{"--check", "--", "faces.slf"}, 0, checked, ""},
      {{"--info", "faces.slf"}, 0, "library name\tfaces.slf\n", ""},
      {{"faces.slf", "--info"}, 0, "library name\tfaces.slf\n", ""},
      {{"--info=faces.slf"}, 0, "library name\tfaces.slf\n", ""},
      {{"--check", "-v"}, 1, "", "arcpack: missing ARCHIVE after '--check'\n" + hint},
      {{"--info"}, 1, "", "arcpack: missing ARCHIVE after '--info'\n" + hint},
      {{"--check", "a.slf", "b.slf"}, 1, "", "arcpack: extra operand 'b.slf'\n" + hint},
      {{"--check=a.slf", "b.slf"}, 1, "", "arcpack: extra operand 'b.slf'\n" + hint},
      {{"--check", "--info", "a.slf"}, 1, "", "arcpack: option '--check' cannot be used with '--info'\n" + hint},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(pack(c.arguments), c.status);
    // Only the first line of standard output is compared. On empty output find returns npos, and
    // npos + 1 wraps to 0, giving an empty string.
    EXPECT_EQ(console.out.substr(0, console.out.find('\n') + 1), c.out);
    EXPECT_EQ(console.err, c.err);
  }
}

// Twins that only Unicode case folding and composition make equal.
std::vector<CheckCase> unicodeTwinCases() {
  // Builds a writer whose in-use count is the number of names, each a "data" member at
  // kNovember2001, with the subdirectory flag clear. It returns the writer rather than bytes so
  // callers call build().
  const auto archive = [](std::vector<std::string> names) {
    SlfWriter writer;
    writer.details(slftest::headerDetails(static_cast<std::int32_t>(names.size()), 0xFFFF, 0x0200, 0));
    for (std::string& name : names) writer.add(member(std::move(name), "data", kNovember2001));
    return writer;
  };
  const std::string nfc = "\xC3\xA9";    // e with an acute accent, one code point
  const std::string nfd = "e\xCC\x81";   // e and the combining acute accent
  // Each pair is equal only under Unicode folding or composition. The second name is reported as
  // the twin of the first. Every name holding a byte above 0x7F also draws the kNonAscii warning,
  // so two such names give two warnings and a pair with one ASCII name gives one.
  return {
      {__LINE__, "Unicode case twins", archive({"CAF\xC3\x89.txt", "caf" + nfc + ".txt"}).build(), {},
       "'CAF\xC3\x89.txt'" + kNonAscii + "'caf" + nfc + ".txt'" + kNonAscii + "'caf" + nfc +
           ".txt': error: same name as 'CAF\xC3\x89.txt'" + kEngineTwin + "2 entries, 1 error and 2 warnings found\n",
       1},
      {__LINE__, "NFC and NFD", archive({"caf" + nfd + ".txt", "caf" + nfc + ".txt"}).build(), {},
       "'caf" + nfd + ".txt'" + kNonAscii + "'caf" + nfc + ".txt'" + kNonAscii + "'caf" + nfc +
           ".txt': error: same name as 'caf" + nfd + ".txt'" + kEngineTwin + "2 entries, 1 error and 2 warnings found\n",
       1},
      {__LINE__, "full folding: sharp s and SS", archive({"STRASSE.txt", "stra\xC3\x9F" "e.txt"}).build(), {},
       "'stra\xC3\x9F" "e.txt'" + kNonAscii + "'stra\xC3\x9F" "e.txt': error: same name as 'STRASSE.txt'" +
           kEngineTwin + "2 entries, 1 error and 1 warning found\n", 1},
      {__LINE__, "Kelvin sign and k", archive({"k.txt", "\xE2\x84\xAA.txt"}).build(), {},
       "'\xE2\x84\xAA.txt'" + kNonAscii + "'\xE2\x84\xAA.txt': error: same name as 'k.txt'" + kEngineTwin +
           "2 entries, 1 error and 1 warning found\n", 1},
  };
}

// Shares CheckTable's check() but forms its own suite, so the whole suite can be skipped when
// folding is unavailable.
class UnicodeTwinCheck : public CheckTable {};

TEST_P(UnicodeTwinCheck, FindsTheCurrentEnginesTwins) {
  if (!folding) GTEST_SKIP() << "this build has no Unicode library";
  check(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Each, UnicodeTwinCheck, ::testing::ValuesIn(unicodeTwinCases()), slftest::CaseName());

struct GateCase {
  int line;
  std::string name;
  // A slash puts the file one folder deep.
  std::vector<std::string> files;  // below maps/
  std::vector<std::string> options;
  // The complete standard error expected; standard output must stay empty.
  std::string err;
};

std::vector<GateCase> gateCases() {
  const std::string notWritten = "arcpack: Not game-ready, archive not written 'out.slf'\n";
  const std::string printable =
      ": error: name holds a byte outside printable ASCII: the loaders and arcdig on Windows read other bytes "
      "differently\n";
  const std::string unsafeBase =
      "' is one arcdig refuses to extract into: it is rooted, names a drive, holds a colon or a '..' folder\n";
  // Each case expects every error and warning from one run, followed by the refusal line. Names
  // are reported in lookup order, so 'COM1' folds in between 'a<b>.sti' and 'q?.sti'. Base paths
  // given with '/' are shown with '\' and the added backslash. The rooted "a:b" base path does not
  // stop the letter-case twin and the extension warning from being reported too.
  return {
      {__LINE__, "empty folder", {}, {},
       "arcpack: header: error: no entries: the current engine refuses the whole archive\n" + notWritten},
      {__LINE__, "folders under an empty base path", {"a.dat", "sub/b.dat", "sub/c.dat"}, {"-b", ""},
       "arcpack: 'sub\\b.dat': error: has a folder but the base path is empty: the original game cannot find it "
       "(it searches such an archive only for names without a folder)\n"
       "arcpack: 'sub\\c.dat': error: has a folder but the base path is empty: the original game cannot find it "
       "(it searches such an archive only for names without a folder)\n" + notWritten},
      {__LINE__, "names outside printable ASCII", {"caf\xE9.txt", "tab\there"}, {},
       "arcpack: 'caf\xE9.txt'" + printable +
           "arcpack: 'caf\xE9.txt': error: name is not valid UTF-8: the current engine refuses the whole archive\n"
           "arcpack: 'caf\xE9.txt': warning: name holds bytes outside ASCII: the original game compares them as "
           "bytes of the player's code page, where they may stand for other letters\n" +
           notCompared("arcpack: 'caf\xE9.txt'") + "arcpack: 'tab\there'" + printable + notWritten},
      {__LINE__, "valid UTF-8 outside ASCII", {"caf\xC3\xA9.txt"}, {},
       "arcpack: 'caf\xC3\xA9.txt'" + printable +
           "arcpack: 'caf\xC3\xA9.txt': warning: name holds bytes outside ASCII: the original game compares them "
           "as bytes of the player's code page, where they may stand for other letters\n" +
           notCompared("arcpack: 'caf\xC3\xA9.txt'") + notWritten},
      {__LINE__, "library name and base path outside printable ASCII", {"a.dat"}, {"-n", "l\x7F.slf", "-b", "m\xE9"},
       "arcpack: header: error: library name holds a byte outside printable ASCII: the loaders and arcdig on "
       "Windows read other bytes differently\n"
       "arcpack: header: error: base path holds a byte outside printable ASCII: the loaders and arcdig on Windows "
       "read other bytes differently\n"
       "arcpack: header: error: base path is not valid UTF-8: the current engine refuses the whole archive\n"
       "arcpack: header: warning: base path holds bytes outside ASCII: the original game compares them as bytes "
       "of the player's code page, where they may stand for other letters\n" + notWritten},
      {__LINE__, "base path climbing out", {"a.dat"}, {"-b", "../x"}, "arcpack: header: error: base path '..\\x\\" +
                                                                 unsafeBase + notWritten},
      {__LINE__, "rooted base path", {"a.dat"}, {"-b", "/x"}, "arcpack: header: error: base path '\\x\\" + unsafeBase +
                                                        notWritten},
      {__LINE__, "drive in the base path", {"a.dat"}, {"-b", "C:/games"},
       "arcpack: header: error: base path 'C:\\games\\" + unsafeBase + notWritten},
      {__LINE__, "names Windows cannot create", {"q?.sti", "a<b>.sti", "x /nul.txt", "COM1", "ok.sti"}, {},
       "arcpack: 'a<b>.sti': error: cannot be extracted on Windows: 'a<b>.sti' holds '<'\n"
       "arcpack: 'COM1': error: cannot be extracted on Windows: 'COM1' is a device name on Windows\n"
       "arcpack: 'q?.sti': error: cannot be extracted on Windows: 'q?.sti' holds '?'\n"
       "arcpack: 'x \\nul.txt': error: cannot be extracted on Windows: 'x ' ends in a space, which Windows drops\n" +
           notWritten},
      {__LINE__, "letter-case twins, with a warning among the errors", {"Sub/a.dat", "sub/A.dat", "x.backup", "z.dat"},
       {"-b", "a:b"},
       "arcpack: header: error: base path 'a:b\\" + unsafeBase +
           "arcpack: 'sub\\A.dat': error: same name as 'Sub\\a.dat' apart from letter case: both loaders find only "
           "one of the two\n"
           "arcpack: 'x.backup': warning: extension '.backup' is 7 bytes with its dot, more than 5: opening it "
           "overflows a buffer in the original game\n" + notWritten},
  };
}

// Every error is reported, in one run, before anything is written.
CASES_PRINT_AS_THEIR_NAME(GateCase)
class GateTable : public PackTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTable, RefusesEveryErrorBeforeWritingAnything) {
  const GateCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  fileSystem.addDirectory("maps");
  for (const std::string& name : c.files) {
    // Only the first slash is sought, so a file is at most one folder deep. The folder is added
    // once per file, so sub/b.dat and sub/c.dat both add maps/sub.
    const std::size_t slash = name.find('/');
    if (slash != std::string::npos) fileSystem.addDirectory("maps/" + name.substr(0, slash));
    addFile("maps/" + name, "x");
  }
  std::vector<std::string> arguments = c.options;
  arguments.insert(arguments.end(), {"out.slf", "maps"});
  EXPECT_EQ(pack(arguments), 1);
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(console.err, c.err);
  // No create call in the log means the refusal came before any file was made for the archive.
  EXPECT_FALSE(logHas("create"));
}
INSTANTIATE_TEST_SUITE_P(Each, GateTable, ::testing::ValuesIn(gateCases()), slftest::CaseName());

TEST_F(PackTest, WarningsArePrintedAndTheArchiveIsWritten) {
  fileSystem.addDirectory("maps");
  addFile("maps/.hidden", "h");
  addFile("maps/a.dat", "a");
  const std::string warning =
      "'.hidden': warning: extension '.hidden' is 7 bytes with its dot, more than 5: opening it overflows a buffer "
      "in the original game\n";
  // A warning alone does not stop the archive being written. The extension of ".hidden" is the
  // whole 7-byte name.
  ASSERT_EQ(pack({"out.slf", "maps"}), 0);
  EXPECT_EQ(console.err, "arcpack: " + warning);
  EXPECT_EQ(storedNames("out.slf"), (std::vector<std::string>{".hidden", "a.dat"}));
  // --check prints the same warning on standard output and still returns 0.
  EXPECT_EQ(pack({"--check", "out.slf"}), 0);
  EXPECT_EQ(console.out, warning + "2 entries, 1 warning found\n");
  // --strict turns the warning into a failing status.
  EXPECT_EQ(pack({"--strict", "--check", "out.slf"}), 1);
}

// One more file than the original game can count.
TEST_F(PackTest, RefusesMoreThan65535Files) {
  fileSystem.addDirectory("many");
  // Empty files named 0 through 65535, one more than the limit.
  for (int i = 0; i < 65536; ++i) fileSystem.addFile("many/" + std::to_string(i), "");
  EXPECT_EQ(pack({"out.slf", "many"}), 1);
  EXPECT_EQ(console.err,
            "arcpack: header: error: 65536 records in use, more than 65535: the original game counts them in 16 "
            "bits, loses files and overflows its memory\narcpack: Not game-ready, archive not written 'out.slf'\n");
  // The count is checked before the archive is created.
  EXPECT_FALSE(logHas("create"));
}

TEST_F(PackTest, DefaultBasePathIsTheFolderOwnName) {
  // The fake resolves only these spellings. "." becomes /home/me/maps, "maps/.." becomes /home/me,
  // and the drive-relative "C:" becomes C:\games\tilesets, so each takes the last name of its
  // resolved path.
  fileSystem.absolutePaths["."] = "/home/me/maps";
  fileSystem.absolutePaths["maps/.."] = "/home/me";
  fileSystem.absolutePaths["C:"] = "C:\\games\\tilesets";
  fileSystem.absolutePaths["/"] = "/";
  // Names given directly use their last component, after '/' or '\', with any trailing slash
  // ignored.
  const std::vector<std::pair<std::string, std::string>> named = {
      {"maps", "maps\\"},      {"data/maps/", "maps\\"}, {"C:\\games\\maps", "maps\\"}, {"./maps", "maps\\"},
      {".", "maps\\"},         {"maps/..", "me\\"},      {"C:", "tilesets\\"},
  };
  for (const auto& [folder, basePath] : named) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(pack::defaultBasePath(run, folder), basePath);
  }
  // "/" resolves to itself and the others have no entry in absolutePaths. Each is refused with a
  // PackError asking for -b.
  for (const std::string folder : {"/", "\\\\", "C:/", "..", "sub/."}) {
    SCOPED_TRACE(folder);
    try {
      pack::defaultBasePath(run, folder);
      ADD_FAILURE() << "accepted";
    } catch (const pack::PackError& error) {
      EXPECT_EQ(error.message, "Folder without a name to store as base path (give one with -b) '" + folder + "'");
    }
  }
  // Asked before the walk.
  EXPECT_EQ(pack({"out.slf", "/"}), 1);
  EXPECT_EQ(console.err, "arcpack: Folder without a name to store as base path (give one with -b) '/'\n");
  // The refusal happens before the walk: no directory was listed.
  EXPECT_FALSE(logHas("list"));
}

TEST(PackNames, DefaultLibraryNameAndSourceDateEpoch) {
  // The default library name is the last component of the archive path, after '/', '\' or a
  // drive's colon, with its letter case kept.
  EXPECT_EQ(pack::defaultLibraryName("maps.slf"), "maps.slf");
  EXPECT_EQ(pack::defaultLibraryName("data/Maps.SLF"), "Maps.SLF");
  EXPECT_EQ(pack::defaultLibraryName("C:\\games\\data\\maps.slf"), "maps.slf");
  EXPECT_EQ(pack::defaultLibraryName("C:maps.slf"), "maps.slf");

  // An unset or empty value gives no fixed time.
  EXPECT_EQ(pack::parseSourceDateEpoch(nullptr), std::nullopt);
  EXPECT_EQ(pack::parseSourceDateEpoch(""), std::nullopt);
  EXPECT_EQ(pack::parseSourceDateEpoch("0"), 116444736000000000ull);
  EXPECT_EQ(pack::parseSourceDateEpoch("1005393600"), kNovember2001);
  // Seconds are scaled by 10,000,000 and added to the value for "0". For example, 1833029933770 ×
  // 10,000,000 + 116444736000000000 = 18446744073700000000, which fits below 2^64. One second more
  // would pass 18446744073709551615, so 1833029933771 is refused.
  EXPECT_EQ(pack::parseSourceDateEpoch("1833029933770"), 18446744073700000000ull);  // the last that fits
  // Signs, exponents, leading spaces, trailing junk and overflowing values are each refused, with
  // the value quoted in the message.
  for (const char* bad : {"-1", "1e9", " 1", "12x", "1833029933771", "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    try {
      pack::parseSourceDateEpoch(bad);
      ADD_FAILURE() << "accepted";
    } catch (const pack::PackError& error) {
      EXPECT_EQ(error.message, std::string("Invalid SOURCE_DATE_EPOCH '") + bad + "'");
    }
  }
}

// --check on small archives made by hand: what each loader does with them,
// one line per finding, and the exit status.
std::vector<CheckCase> loaderCheckCases() {
  // A header as arcpack writes it for these records.
  const auto archive = [](std::vector<Member> members, std::string basePath = "") {
    // Counts records with no details or state byte 0, which are those not passed through notInUse.
    // A name with a backslash sets the subdirectory flag, matching the header arcpack writes.
    std::int32_t inUse = 0;
    bool nested = false;
    for (const Member& m : members) {
      inUse += m.details.empty() || m.details[0] == '\0';
      nested = nested || m.name.find('\\') != std::string::npos;
    }
    SlfWriter writer;
    writer.basePath(std::move(basePath)).details(slftest::headerDetails(inUse, 0xFFFF, 0x0200, nested ? 1 : 0));
    for (Member& m : members) writer.add(std::move(m));
    return writer;
  };
  // Points a record's data at a chosen offset and length, regardless of where the writer placed
  // its bytes.
  const auto at = [](Member base, std::int32_t offset, std::int32_t length) {
    base.overrideOffset = true;
    base.offset = offset;
    base.overrideLength = true;
    base.length = length;
    return base;
  };
  const auto file = [](std::string name) { return member(std::move(name), "data", kNovember2001); };
  // State 1 marks the record as not in use; both loaders skip such records.
  const auto notInUse = [](Member m) {
    m.details = slftest::entryDetails(1, kNovember2001);
    return m;
  };
  const std::string refuses = ": the current engine refuses the whole archive\n";
  // "B.dat" before "_a.dat" is in raw byte order but not in lookup order, where B folds above '_',
  // so '_a.dat' is missed. Records not in use are left out of this ordering.
  const std::string missed =
      ": error: the original game cannot find it: the records in use are out of lookup order, and its binary "
      "search misses this one\n";
  // Used by the length warnings. In "long names" the folder part is 'maps\' (5) + 85 'f' + '\' (1)
  // = 91 bytes, over 89.
  const std::string overflows = ": opening it overflows a buffer in the original game\n";
  const std::string nfc = "\xC3\xA9";    // e with an acute accent, one code point
  // In "data outside the file" the size is 1668 = 532 + 4 × 4 data bytes + 4 × 280 records. b.dat
  // would end at 1700, and the zero-length d.dat at 5000 draws nothing. Only a.dat's 4 of the 16
  // data bytes belong to a record, leaving 12. With entry count 1 only the last record, c.dat, is
  // described, so 8 data bytes and two 280-byte records, 568 in all, belong to none.
  return {
      {__LINE__, "sound", archive({file("a.dat"), file("b.dat")}).build(), {}, "2 entries, no problems found\n", 0},
      {__LINE__, "in-use count that differs from the records in use", archive({file("a.dat"), file("b.dat")})
           .details(slftest::headerDetails(5, 0xFFFF, 0x0200, 0)).build(), {"-v"},
       "header: note: in-use count is 5, records in use are 2: neither loader reads it\n"
       "2 entries, no problems found\n", 0},
      {__LINE__, "not in use beside its twin in use, out of order", archive({notInUse(file("b.dat")), file("a.dat"),
                                                                   file("b.dat")}).build(), {"-v"},
       "'b.dat': note: not in use (state 1): both loaders skip it\n3 entries, no problems found\n", 0},
      {__LINE__, "two records sharing data, one reaching into the header",
       archive({file("a.dat"), at(file("b.dat"), 532, 4), at(file("c.dat"), 0, 600)}).build(), {},
       "3 entries, no problems found\n", 0},
      {__LINE__, "fields neither loader reads", SlfWriter().basePath("data\\").add(file("sub\\a.dat")).build(), {"-v"},
       "header: note: in-use count is 0, records in use are 1: neither loader reads it\n"
       "header: note: sort marker is 0x0000: neither loader reads it\n"
       "header: note: version is 0x0000: neither loader reads it\n"
       "header: note: subdirectory flag is clear though names have folders: neither loader reads it\n"
       "1 entry, no problems found\n", 0},
      {__LINE__, "notes stay hidden without -v", SlfWriter().add(file("a.dat")).build(), {},
       "1 entry, no problems found\n", 0},
      {__LINE__, "names Windows cannot create, in use and not", archive({file("a*b.dat"), file("d.\\x.dat"),
                                                               notInUse(file("q?.dat"))}, "Con\\").build(), {},
       "header: warning: base path cannot be extracted on Windows: 'Con' is a device name on Windows\n"
       "'a*b.dat': warning: cannot be extracted on Windows: 'a*b.dat' holds '*'\n"
       "'d.\\x.dat': warning: cannot be extracted on Windows: 'd.' ends in a dot, which Windows drops\n"
       "3 entries, 3 warnings found\n", 0},
      {__LINE__, "names and a base path arcdig refuses to extract",
       archive({file("..\\..\\evil.txt"), file("\\abs"), file("c:x"), notInUse(file("\\skipped"))}, "\\base\\")
           .build(),
       {},
       "header: error: base path '\\base\\' is one arcdig refuses to extract into: it is rooted, names a drive, "
       "holds a colon or a '..' folder\n"
       "'..\\..\\evil.txt': error: a name arcdig refuses to extract: it is rooted, names a drive, holds a colon or "
       "a '..' folder\n"
       "'\\abs': error: a name arcdig refuses to extract: it is rooted, names a drive, holds a colon or a '..' "
       "folder\n"
       "'c:x': error: a name arcdig refuses to extract: it is rooted, names a drive, holds a colon or a '..' "
       "folder\n"
       "4 entries, 4 errors found\n", 1},
      {__LINE__, "no entries", archive({}).build(), {},
       "header: error: no entries" + refuses + "0 entries, 1 error found\n", 1},
      {__LINE__, "negative entry count", archive({}).entryCount(-1).build(), {},
       "header: error: entry count -1" + refuses + "0 entries, 1 error found\n", 1},
      {__LINE__, "invalid UTF-8 in a record not in use",
       archive({file("a.dat"), notInUse(file("b\xFF.dat"))}).build(), {},
       "'b\xFF.dat': error: name is not valid UTF-8" + refuses + "2 entries, 1 error found\n", 1},
      {__LINE__, "invalid UTF-8 in the library name (overlong) and base path (surrogate)",
       archive({file("a.dat")}, "d\xED\xA0\x80\\").libraryName("lib\xC0\x80.slf").build(), {},
       "header: error: library name is not valid UTF-8" + refuses + "header: error: base path is not valid UTF-8" +
           refuses +
           "header: warning: base path holds bytes outside ASCII: the original game compares them as bytes of "
           "the player's code page, where they may stand for other letters\n"
           "1 entry, 2 errors and 1 warning found\n", 1},
      {__LINE__, "nested names under an empty base path", archive({file("a.dat"), file("sub\\b.dat")}).build(), {},
       "'sub\\b.dat': error: has a folder but the base path is empty: the original game cannot find it (it "
       "searches such an archive only for names without a folder)\n2 entries, 1 error found\n", 1},
      {__LINE__, "base path without its backslash", archive({file("a.dat")}, "data").build(), {},
       "header: error: base path 'data' does not end in a backslash: both loaders join it straight to each name, "
       "so no file is found under its own path\n1 entry, 1 error found\n", 1},
      {__LINE__, "punctuation sorts between the cases", archive({file("_a.dat"), file("B.dat")}).build(), {},
       "2 entries, no problems found\n", 0},
      {__LINE__, "unfolded byte order", archive({file("B.dat"), file("_a.dat")}).build(), {},
       "'_a.dat'" + missed + "2 entries, 1 error found\n", 1},
      {__LINE__, "out of order, and the search misses another",
       archive({file("c.dat"), file("a.dat"), file("b.dat")}).build(),
       {}, "'c.dat'" + missed + "3 entries, 1 error found\n", 1},
      {__LINE__, "out of order among records in use only",
       archive({file("a.dat"), notInUse(file("z.dat")), file("b.dat")}).build(), {}, "3 entries, no problems found\n", 0},
      {__LINE__, "A-Z twins", archive({file("A.DAT"), file("a.dat")}).build(), {},
       "'a.dat': error: same name as 'A.DAT' apart from letter case: both loaders find only one of the two\n"
       "2 entries, 1 error found\n", 1},
      {__LINE__, "slash and backslash", archive({file("a/b.txt"), file("a\\b.txt")}, "data\\").build(), {},
       "'a\\b.txt': error: same name as 'a/b.txt'" + kEngineTwin + "2 entries, 1 error found\n", 1},
      {__LINE__, "a name outside ASCII alone", archive({file("caf" + nfc + ".txt")}).build(), {},
       "'caf" + nfc + ".txt'" + kNonAscii + notCompared("'caf" + nfc + ".txt'") +
           (folding ? "1 entry, 1 warning found\n" : "1 entry, 2 warnings found\n"), 0},
      {__LINE__, "data outside the file",
       archive({file("a.dat"), at(file("b.dat"), 1500, 200), at(file("c.dat"), 536, -1), at(file("d.dat"), 5000, 0)})
           .build(),
       {},
       "header: warning: 12 bytes between the header and the directory belong to no record: is the entry count "
       "too small?\n"
       "'b.dat': error: data lies outside the file (offset 1500, length 200, file size 1668): neither loader can "
       "return its bytes\n'c.dat': error: data lies outside the file (offset 536, length -1, file size 1668): "
       "neither loader can return its bytes\n4 entries, 2 errors and 1 warning found\n", 1},
      // A writer that stores the entry count in one byte: the records it
      // leaves out lie before the directory that the count describes.
      {__LINE__, "records the entry count leaves out",
       archive({file("a.dat"), file("b.dat"), file("c.dat")}).entryCount(1).build(), {},
       "header: warning: 568 bytes between the header and the directory belong to no record: is the entry count "
       "too small?\n1 entry, 1 warning found\n", 0},
      {__LINE__, "long names", archive({file("a.backup"), file(std::string(85, 'f') + "\\x.dat"), file(std::string(60, 'n') + ".dat")},
                             "maps\\").build(), {},
       "'a.backup': warning: extension '.backup' is 7 bytes with its dot, more than 5" + overflows + "'" +
           std::string(85, 'f') + "\\x.dat': warning: folder part with the base path is 91 bytes, more than 89" +
           overflows + "'" + std::string(60, 'n') + ".dat': warning: file name without extension is 60 bytes, more than 59" +
           overflows + "3 entries, 3 warnings found\n", 0},
      {__LINE__, "long names, strict", archive({file("a.backup")}).build(), {"--strict"},
       "'a.backup': warning: extension '.backup' is 7 bytes with its dot, more than 5" + overflows +
           "1 entry, 1 warning found\n", 1},
      {__LINE__, "unterminated name", archive({file(std::string(256, 'z'))}).build(), {},
       "'" + std::string(256, 'z') + "': error: name has no ending zero byte: the original game cannot find it (it "
       "reads on past the field)\n'" + std::string(256, 'z') +
           "': warning: file name without extension is 256 bytes, more than 59" + overflows + "'" +
           std::string(256, 'z') + "': warning: base path and name are 256 bytes, more than 255" + overflows +
           "1 entry, 1 error and 2 warnings found\n", 1},
  };
}

// The options are ones --check accepts, such as -v and --strict.
TEST_P(CheckTable, ReportsWhatTheLoadersDo) { check(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Loaders, CheckTable, ::testing::ValuesIn(loaderCheckCases()), slftest::CaseName());

TEST_F(PackTest, CheckPassesWhatArcpackWritesAndFailsOnWhatItCannotRun) {
  // What arcpack writes passes its own check.
  fileSystem.addDirectory("tree");
  fileSystem.addDirectory("tree/Sub");
  addFile("tree/Sub/b", "bb");
  addFile("tree/a", "");
  addFile("tree/_", "_");
  // arcpack's own output of three files, one in a folder and one named "_".
  ASSERT_EQ(pack({"packed.slf", "tree"}), 0);
  // Even with -v and --strict the check must find nothing, not even a note.
  EXPECT_EQ(pack({"-v", "--strict", "--check=packed.slf"}), 0);
  EXPECT_EQ(console.out, "3 entries, no problems found\n");

  // Memory running out while the rules run is an error, not a crash.
  class Exhausted final : public slf::UnicodeFolding {
   public:
    // Claims to be available so the rules use it, then fails every fold with std::bad_alloc.
    bool available() const override { return true; }
    std::string foldAndCompose(std::string_view) const override { throw std::bad_alloc(); }
  };
  const Exhausted exhausted;
  pack::CheckOptions options;
  // Replaces the build's folding for this one check. The name with a byte above 0x7F makes the
  // check call it.
  options.folding = &exhausted;
  fileSystem.addFile("accent.slf", SlfWriter().add(member("caf\xC3\xA9", "x", kNovember2001)).build());
  try {
    pack::checkArchive(run, "accent.slf", options);
    ADD_FAILURE() << "no error";
  } catch (const pack::PackError& error) {
    // The allocation failure must surface as a PackError reading "Out of memory" rather than
    // escape as std::bad_alloc.
    EXPECT_EQ(error.message, "Out of memory");
  }

  // An archive that cannot be read is an error, not a finding.
  fileSystem.addFile("short.slf", "too short");
  // "too short" is shorter than a header. The failure is reported on standard error with status 1,
  // and no findings or summary appear.
  EXPECT_EQ(pack({"--check", "short.slf"}), 1);
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(console.err, "arcpack: Unexpected end of file in 'short.slf'\n");
  // A missing archive fails at opening, with its own message.
  EXPECT_EQ(pack({"--check", "missing.slf"}), 1);
  EXPECT_EQ(console.err, "arcpack: Can't open file 'missing.slf'\n");
}

}  // namespace
