// arcpack on what only a POSIX file system has: pipes, symbolic and hard
// links (also many links to one folder, and ARCHIVE given as a link),
// backslashes and colons in file names, sparse files, a file-size limit, and
// modification times set to the nanosecond.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/cases.h"
#include "support/e2e.h"
#include "support/slf_writer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using slftest::readFile;
using slftest::runPacker;
using slftest::writeFile;

void makeSparseFile(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

struct RefusalCase {
  int line;
  std::string name;
  std::function<void(const slftest::TempDir&)> setUp;  // below dir; "tree" exists
  std::vector<std::string> arguments;                   // run inside dir
  std::string error;
  long long fileSizeLimit = -1;
  std::string sourceDateEpoch = "";
};

std::vector<RefusalCase> refusalCases() {
  const std::string longFolder(200, 'd');
  return {
      {__LINE__, "missing folder", [](const slftest::TempDir&) {}, {"out.slf", "missing"}, "No such folder 'missing'"},
      {__LINE__, "folder is a file", [](const slftest::TempDir& d) { writeFile(d / "file.txt", "x"); },
       {"out.slf", "file.txt"}, "Not a folder 'file.txt'"},
      {__LINE__, "names equal under the fold",
       [](const slftest::TempDir& d) {
         fs::create_directories(d / "tree/Sub");
         fs::create_directories(d / "tree/sub");
         writeFile(d / "tree/Sub/a.dat", "1");
         writeFile(d / "tree/sub/A.dat", "2");
       },
       {"out.slf", "tree"},
       "'sub\\A.dat': error: same name as 'Sub\\a.dat' apart from letter case: both loaders find only one of the "
       "two\narcpack: Not game-ready, archive not written 'out.slf'"},
      {__LINE__, "empty base path with folders",
       [](const slftest::TempDir& d) {
         fs::create_directories(d / "tree/sub");
         writeFile(d / "tree/sub/a.dat", "1");
       },
       {"-b", "", "out.slf", "tree"},
       "'sub\\a.dat': error: has a folder but the base path is empty: the original game cannot find it (it "
       "searches such an archive only for names without a folder)\narcpack: Not game-ready, archive not written "
       "'out.slf'"},
      {__LINE__, "root folder", [](const slftest::TempDir&) {}, {"out.slf", "/"},
       "Folder without a name to store as base path (give one with -b) '/'"},
      {__LINE__, "name over 255 bytes",
       [longFolder](const slftest::TempDir& d) {
         fs::create_directories(d / ("tree/" + longFolder));
         writeFile(d / ("tree/" + longFolder + "/" + std::string(55, 'f')), "x");
       },
       {"out.slf", "tree"}, "Name longer than 255 bytes '" + longFolder + "\\" + std::string(55, 'f') + "'"},
      {__LINE__, "backslash in a name", [](const slftest::TempDir& d) { writeFile(d / "tree/a\\b", "x"); },
       {"out.slf", "tree"}, "Backslash in a file name 'tree/a\\b'"},
      {__LINE__, "colon in a name", [](const slftest::TempDir& d) { writeFile(d / "tree/c:x", "x"); },
       {"out.slf", "tree"}, "Unsafe name 'c:x'"},
      {__LINE__, "pipe", [](const slftest::TempDir& d) { ASSERT_EQ(::mkfifo((d / "tree/pipe").c_str(), 0644), 0); },
       {"out.slf", "tree"}, "Not a regular file or folder 'tree/pipe'"},
      {__LINE__, "dangling link", [](const slftest::TempDir& d) { fs::create_symlink("nowhere", d / "tree/dead"); },
       {"out.slf", "tree"}, "Not a regular file or folder 'tree/dead'"},
      {__LINE__, "folder loop",
       [](const slftest::TempDir& d) {
         fs::create_directories(d / "tree/sub");
         fs::create_directory_symlink("..", d / "tree/sub/up");
       },
       {"out.slf", "tree/"}, "Folder loop at 'tree/sub/up'"},
      {__LINE__, "2 GiB",
       [](const slftest::TempDir& d) {
         makeSparseFile(d / "tree/big", 1l << 30);
         makeSparseFile(d / "tree/bigger", (1l << 30) - 532 - 2 * 280 + 1);
       },
       {"out.slf", "tree"}, "Archive would be 2 GiB or larger 'out.slf'"},
      {__LINE__, "existing archive", [](const slftest::TempDir& d) { writeFile(d / "out.slf", "old"); },
       {"out.slf", "tree"},
       "Archive already exists 'out.slf'\nUse -f to replace it, or --update to add the folder's files to it."},
      {__LINE__, "archive is a folder", [](const slftest::TempDir& d) { fs::create_directory(d / "out.slf"); },
       {"-f", "out.slf", "tree"}, "Can't create archive 'out.slf'"},
      {__LINE__, "disk full", [](const slftest::TempDir& d) { writeFile(d / "tree/big", std::string(64 * 1024, 'b')); },
       {"out.slf", "tree"}, "Error writing archive 'out.slf'", 16 * 1024},
      {__LINE__, "disk full replacing",
       [](const slftest::TempDir& d) {
         writeFile(d / "tree/big", std::string(64 * 1024, 'b'));
         writeFile(d / "out.slf", "old");
       },
       {"-f", "out.slf", "tree"}, "Error writing archive 'out.slf'", 16 * 1024},
      {__LINE__, "disk full updating",
       [](const slftest::TempDir& d) {
         writeFile(d / "tree/big", std::string(64 * 1024, 'b'));
         slftest::SlfWriter().add("old.dat", "old").writeTo(d / "out.slf");
       },
       {"--update", "out.slf", "tree"}, "Error writing archive 'out.slf'", 16 * 1024},
      {__LINE__, "bad SOURCE_DATE_EPOCH", [](const slftest::TempDir&) {}, {"out.slf", "tree"},
       "Invalid SOURCE_DATE_EPOCH '2024-01-01'", -1, "2024-01-01"},
  };
}

// Every refusal: one message on standard error, status 1, nothing written to
// standard output, and the folder exactly as it was: no archive, no
// temporary, an existing archive unchanged.
CASES_PRINT_AS_THEIR_NAME(RefusalCase)
class PackRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PackRefusals, LeaveNothingBehind) {
  const RefusalCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  slftest::TempDir dir;
  fs::create_directory(dir / "tree");
  writeFile(dir / "tree/ok.dat", "fine");
  c.setUp(dir);
  const std::string before = slftest::listTree(dir.path());
  const std::string old = readFile(dir / "out.slf");

  slftest::ProcessOptions options;
  options.workingDirectory = dir.path();
  options.fileSizeLimit = c.fileSizeLimit;
  options.environment.emplace_back("SOURCE_DATE_EPOCH", c.sourceDateEpoch);
  const slftest::ProcessResult result = runPacker(c.arguments, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "arcpack: " + c.error + "\n");
  EXPECT_EQ(slftest::listTree(dir.path()), before);
  EXPECT_EQ(readFile(dir / "out.slf"), old);
}
INSTANTIATE_TEST_SUITE_P(Each, PackRefusals, ::testing::ValuesIn(refusalCases()), slftest::CaseName());

TEST(PackPosix, StoresTheModificationTimeToTheTenthOfAMicrosecond) {
  slftest::TempDir dir;
  fs::create_directory(dir / "tree");
  writeFile(dir / "tree/a", "a");
  const timespec times[2] = {{0, UTIME_OMIT}, {1005393600, 123456789}};  // 2001-11-10 12:00:00.123456789 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "tree/a").c_str(), times, 0), 0);
  slftest::ProcessOptions options;
  options.environment.emplace_back("SOURCE_DATE_EPOCH", "");
  ASSERT_EQ(runPacker({dir / "a.slf", dir / "tree"}, options).exitStatus, 0);
  const std::string archive = readFile(dir / "a.slf");
  // 126498672000000000 + 1234567 hundreds of nanoseconds, little-endian.
  EXPECT_EQ(archive.substr(archive.size() - 280 + 264, 16),
            std::string("\0\0\0\0\x87\x36\x31\x39\xdf\x69\xc1\x01\0\0\0\0", 16));
}

// Links are followed: a linked folder is packed under the link's name, and a
// link or a hard link to the archive is the archive, whatever its name.
TEST(PackPosix, LinksAreFollowedAndTheArchiveIsKnownByIdentity) {
  slftest::TempDir dir;
  fs::create_directories(dir / "elsewhere");
  writeFile(dir / "elsewhere/shared.dat", "shared");
  fs::create_directories(dir / "tree");
  writeFile(dir / "tree/a.dat", "a");
  fs::create_directory_symlink("../elsewhere", dir / "tree/linked");
  writeFile(dir / "game.slf", "the old archive");
  fs::create_symlink("../game.slf", dir / "tree/alias.slf");
  fs::create_hard_link(dir / "game.slf", dir / "tree/hard.slf");

  const slftest::ProcessResult result = runPacker({"-fv", dir / "game.slf", dir / "tree"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "a.dat\nlinked\\shared.dat\n2 files, 1099 bytes written to '" + (dir / "game.slf") + "'\n");
}

// Links to folders that form no loop can still reach one folder by many
// paths: two links per level to the next one, 19 levels deep, are 2^19 paths
// to the last folder. Each folder is packed once, so the second path to one
// is refused as soon as it is found.
TEST(PackPosix, FolderReachedByTwoPathsIsRefusedAtOnce) {
  constexpr int kLevels = 19;
  slftest::TempDir dir;
  for (int level = 1; level <= kLevels; ++level) fs::create_directories(dir / ("levels/" + std::to_string(level)));
  writeFile(dir / ("levels/" + std::to_string(kLevels) + "/deep.dat"), "deep");
  fs::create_directories(dir / "tree");
  for (const char* link : {"a", "b"}) {
    fs::create_directory_symlink("../levels/1", dir / ("tree/" + std::string(link)));
    for (int level = 1; level < kLevels; ++level) {
      fs::create_directory_symlink("../" + std::to_string(level + 1),
                                   dir / ("levels/" + std::to_string(level) + "/" + link));
    }
  }

  slftest::ProcessOptions options;
  options.workingDirectory = dir.path();
  slftest::ChildProcess packer(ARCPACK_BINARY, {"out.slf", "tree"}, options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (packer.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(packer.running()) << "the walk went on for 20 s";
  const slftest::ProcessResult result = packer.wait();
  EXPECT_EQ(result.exitStatus, 1);
  // The folder lists its two links in the system's order.
  EXPECT_TRUE(result.err == "arcpack: Folder reached by two paths 'tree/a' and 'tree/b'\n" ||
              result.err == "arcpack: Folder reached by two paths 'tree/b' and 'tree/a'\n")
      << result.err;
  EXPECT_FALSE(slftest::pathExists(dir / "out.slf"));
}

// ARCHIVE given as a link: it already exists, and -f replaces the file the
// link leads to, wherever the link is, and keeps the link. That file is still
// the archive, so it is not packed into itself even when it lies in FOLDER.
TEST(PackPosix, ArchiveGivenAsALinkIsReplacedWhereTheLinkLeads) {
  slftest::TempDir dir;
  fs::create_directories(dir / "tree/store");
  writeFile(dir / "tree/a.dat", "a");
  writeFile(dir / "tree/store/game.slf", "the old archive");
  fs::create_directories(dir / "links");
  fs::create_symlink("../tree/store/game.slf", dir / "links/game.slf");
  slftest::ProcessOptions options;
  options.workingDirectory = dir.path();

  slftest::ProcessResult result = runPacker({"links/game.slf", "tree"}, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "arcpack: Archive already exists 'links/game.slf'\n"
            "Use -f to replace it, or --update to add the folder's files to it.\n");
  EXPECT_EQ(readFile(dir / "tree/store/game.slf"), "the old archive");

  result = runPacker({"-fv", "links/game.slf", "tree"}, options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "a.dat\n1 file, 813 bytes written to 'links/game.slf'\n");
  ASSERT_TRUE(fs::is_symlink(dir / "links/game.slf"));
  EXPECT_EQ(fs::read_symlink(dir / "links/game.slf"), "../tree/store/game.slf");
  const std::string archive = readFile(dir / "tree/store/game.slf");
  ASSERT_EQ(archive.size(), 532u + 1u + 280u);
  EXPECT_EQ(archive.substr(0, 9), std::string("game.slf\0", 9));
  EXPECT_EQ(archive.substr(532, 1), "a");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "links"), fs::directory_iterator()), 1);
  EXPECT_EQ(slftest::listTree(dir / "tree"), "a.dat\nstore/\nstore/game.slf\n");

  // An update, too, replaces the file the link leads to.
  writeFile(dir / "tree/b.dat", "b");
  result = runPacker({"-v", "--update", "links/game.slf", "tree"}, options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "added b.dat\n1 added, 0 replaced, 1 unchanged; 2 files, 1094 bytes written to 'links/game.slf'\n");
  ASSERT_TRUE(fs::is_symlink(dir / "links/game.slf"));
  EXPECT_EQ(readFile(dir / "tree/store/game.slf").substr(532, 2), "ab");
}

}  // namespace
