// Corners where data could be lost or a run could hang: standard streams
// closed by whoever started the program, pipes where files are expected, two
// runs replacing one archive, replacements by another user (a set-id file, a
// sticky folder), and hard links to a replaced file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/other_user.h"
#include "support/slf_writer.h"
#include "support/temp_dir.h"

namespace {

using slftest::ProcessOptions;
using slftest::ProcessResult;
using slftest::readFile;

// Runs `program` through the shell with `redirections` (">&-", "<&- >&-",
// "2>&-") applied to it, from `folder`.
ProcessResult runRedirected(const std::string& program, const std::string& redirections,
                            const std::vector<std::string>& arguments, const std::string& folder,
                            const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  std::vector<std::string> shellArguments = {"-c", "exec \"$0\" \"$@\" " + redirections, program};
  shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.workingDirectory = folder;
  options.environment = environment;
  return slftest::runProcess("/bin/sh", shellArguments, options);
}

// Long names that both loaders take, many of them: their -v listing is far
// larger than the output buffer.
constexpr int kManyFiles = 600;
const std::string kLongFolder(80, 'd');
std::string longName(int i) { return std::string(45, 'f') + std::to_string(i) + ".dat"; }

void writeTree(const std::string& tree, const std::string& tag) {
  const std::string folder = tree + "/" + kLongFolder;
  std::filesystem::create_directories(folder);
  for (int i = 0; i < kManyFiles; ++i) slftest::writeFile(folder + "/" + longName(i), tag + " file " + std::to_string(i));
}

constexpr const char* kLostOutput = "arcpack: Error writing standard output\n";

// A standard stream closed by whoever started the program is opened on the
// null device first thing: no file the program creates takes its place, so
// the archive and extracted files hold exactly their bytes, and what was
// meant for a closed standard output is reported as lost output.
TEST(StandardStreams, ClosedStreamsNeverReceiveTheFilesAndLostOutputFailsTheRun) {
  slftest::TempDir dir;
  writeTree(dir / "tree", "old");
  writeTree(dir / "more", "new");
  const std::vector<std::pair<std::string, std::string>> epoch = {{"SOURCE_DATE_EPOCH", "1000000000"}};
  ProcessOptions plain;
  plain.workingDirectory = dir.path();
  plain.environment = epoch;
  ASSERT_EQ(slftest::runPacker({"-n", "lib", "expected.slf", "tree"}, plain).exitStatus, 0);
  ASSERT_EQ(slftest::runPacker({"-n", "lib", "-b", "tree", "expected-update.slf", "more"}, plain).exitStatus, 0);
  ASSERT_EQ(slftest::runPacker({"--update", "expected-update.slf", "tree"}, plain).exitStatus, 0);
  const std::string expected = readFile(dir / "expected.slf");
  const std::string expectedUpdate = readFile(dir / "expected-update.slf");

  enum class Before { Nothing, OldArchive, Expected };  // at out.slf before the run
  struct Case {
    const char* redirections;
    std::vector<std::string> arguments;
    Before before;
    const std::string* archive;  // what out.slf must hold afterwards; nullptr: nothing
    int status;
    const char* err;
  };
  const std::vector<Case> cases = {
      {">&-", {"-n", "lib", "-v", "out.slf", "tree"}, Before::Nothing, &expected, 1, kLostOutput},
      {">&-", {"-n", "lib", "out.slf", "tree"}, Before::Nothing, &expected, 0, ""},
      {"<&- >&-", {"-n", "lib", "-f", "-v", "out.slf", "tree"}, Before::OldArchive, &expected, 1, kLostOutput},
      {"<&- >&-", {"--update", "-v", "out.slf", "tree"}, Before::OldArchive, &expectedUpdate, 1, kLostOutput},
      {"2>&-", {"-n", "lib", "-v", "out.slf", "tree"}, Before::Nothing, &expected, 0, ""},
      {">&-", {"--check", "out.slf"}, Before::Expected, &expected, 1, kLostOutput},
      {">&-", {"--info", "out.slf"}, Before::Expected, &expected, 1, kLostOutput},
      {"2>&-", {"--check", "out.slf"}, Before::Nothing, nullptr, 1, ""},
      {"<&- >&-", {"-v", "--like", "expected.slf", "out.slf", "tree"}, Before::Nothing, &expected, 1, kLostOutput},
      {">&-", {"--version"}, Before::Nothing, nullptr, 1, kLostOutput},
  };
  for (const Case& c : cases) {
    std::string what = c.redirections;
    for (const std::string& argument : c.arguments) what += " " + argument;
    SCOPED_TRACE(what);
    std::filesystem::remove(dir / "out.slf");
    if (c.before == Before::OldArchive) {
      ASSERT_EQ(slftest::runPacker({"-n", "lib", "-b", "tree", "out.slf", "more"}, plain).exitStatus, 0);
    } else if (c.before == Before::Expected) {
      std::filesystem::copy_file(dir / "expected.slf", dir / "out.slf");
    }
    const ProcessResult result = runRedirected(ARCPACK_BINARY, c.redirections, c.arguments, dir.path(), epoch);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.err, c.err);
    if (c.archive != nullptr) {
      EXPECT_TRUE(readFile(dir / "out.slf") == *c.archive) << "the archive differs";
    } else {
      EXPECT_FALSE(slftest::pathExists(dir / "out.slf"));
    }
  }
}

TEST(StandardStreams, ArcdigWritesFilesRightWithClosedStreams) {
  slftest::TempDir dir;
  slftest::SlfWriter archive;
  for (int i = 0; i < kManyFiles; ++i) archive.add(kLongFolder + "\\" + longName(i), "member " + std::to_string(i));
  archive.writeTo(dir / "a.slf");
  struct Case {
    const char* redirections;
    std::vector<std::string> arguments;
    int status;
    const char* err;
  };
  const std::vector<Case> cases = {
      {">&-", {"a.slf", "*", "-d", "out"}, 1, "arcdig: Error writing standard output\n"},
      {"<&- >&-", {"-o", "a.slf", "*", "-d", "out"}, 1, "arcdig: Error writing standard output\n"},
      {"2>&-", {"a.slf", "*", "-d", "out"}, 0, ""},
      {">&-", {"-l", "a.slf", "*"}, 1, "arcdig: Error writing standard output\n"},
      {">&-", {"-h"}, 1, "arcdig: Error writing standard output\n"},
      {"2>&-", {"missing.slf", "*"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.redirections) + " " + c.arguments[0]);
    std::filesystem::remove_all(dir / "out");
    const ProcessResult result = runRedirected(ARCDIG_BINARY, c.redirections, c.arguments, dir.path());
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.err, c.err);
    const bool extracts = c.arguments[0] != "-l" && c.arguments[0] != "-h" && (c.status == 0 || c.err[0] != '\0');
    if (!extracts) continue;
    for (int i = 0; i < kManyFiles; ++i) {
      const std::string file = dir / ("out/" + kLongFolder + "/" + longName(i));
      ASSERT_EQ(readFile(file), "member " + std::to_string(i)) << file;
    }
  }
}

// arcimg keeps its files apart from closed streams too: what export writes
// with standard output closed equals what it writes with it open.
TEST(StandardStreams, ArcimgExportsRightWithClosedStreams) {
  slftest::TempDir dir;
  std::filesystem::copy_file(std::string(ARCDIG_SOURCE_DIR) + "/examples/pictures.slf", dir / "pictures.slf");
  ProcessOptions plain;
  plain.workingDirectory = dir.path();
  ASSERT_EQ(slftest::runProcess(ARCIMG_BINARY, {"export", "-a", "pictures.slf", "-d", "expected", "*"}, plain).exitStatus, 0);
  const std::string expected = slftest::listTree(dir / "expected");
  ASSERT_NE(expected, "");
  struct Case {
    const char* redirections;
    int status;
    const char* err;
  };
  for (const Case& c : {Case{">&-", 1, "arcimg: Error writing standard output\n"},
                        Case{"<&- >&-", 1, "arcimg: Error writing standard output\n"}, Case{"2>&-", 0, ""}}) {
    SCOPED_TRACE(c.redirections);
    std::filesystem::remove_all(dir / "out");
    const ProcessResult result =
        runRedirected(ARCIMG_BINARY, c.redirections, {"export", "-v", "-a", "pictures.slf", "-d", "out", "*"}, dir.path());
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.err, c.err);
    ASSERT_EQ(slftest::listTree(dir / "out"), expected);
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir / "expected")) {
      if (!item.is_regular_file()) continue;
      const std::string relative = std::filesystem::relative(item.path(), dir / "expected").string();
      EXPECT_TRUE(readFile(item.path().string()) == readFile(dir / ("out/" + relative))) << relative << " differs";
    }
  }
}

// A pipe given where an archive is read is refused at once, never waited on.
TEST(Pipes, PipeGivenAsArchiveIsRefusedWithoutWaiting) {
  slftest::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.slf").c_str(), 0644), 0);
  std::filesystem::create_directory(dir / "tree");
  slftest::writeFile(dir / "tree/a.dat", "a");
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {ARCDIG_BINARY, {"-l", "pipe.slf", "*"}},
      {ARCDIG_BINARY, {"pipe.slf", "*"}},
      {ARCPACK_BINARY, {"--check", "pipe.slf"}},
      {ARCPACK_BINARY, {"--info", "pipe.slf"}},
      {ARCPACK_BINARY, {"--update", "pipe.slf", "tree"}},
      {ARCPACK_BINARY, {"--like", "pipe.slf", "out.slf", "tree"}},
  };
  ProcessOptions options;
  options.workingDirectory = dir.path();
  for (const auto& [program, arguments] : runs) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    const ProcessResult result = slftest::runProcess(program, arguments, options);
    EXPECT_EQ(result.exitStatus, 1);
    const std::string name = program == ARCDIG_BINARY ? "arcdig" : "arcpack";
    EXPECT_EQ(result.err, name + ": Can't open file 'pipe.slf'\n");
  }
  EXPECT_EQ(slftest::listTree(dir.path()), "pipe.slf\ntree/\ntree/a.dat\n");
}

// Two folders, first/ and second/, each with one file to add to game.slf
// (one member, old.dat), and the file a held run waits on.
void makeTwoUpdatesOfOneArchive(const slftest::TempDir& dir) {
  for (const char* tree : {"first", "second"}) {
    std::filesystem::create_directory(dir / tree);
    slftest::writeFile(dir / (std::string(tree) + "/" + tree + ".dat"), tree);
  }
  slftest::SlfWriter().basePath("game\\").add("old.dat", "old").writeTo(dir / "game.slf");
  slftest::writeFile(dir / "hold", "");
}

// Two runs that would replace one archive: the first holds the archive for
// its whole run, so the second refuses while the first is held back at its
// final step (the preloaded library holds it before the rename), and after
// the first has finished, the second adds its file to what the first wrote.
// Exit status 0 always means the files are in the archive.
TEST(ConcurrentRuns, SecondRunRefusesWhileTheFirstHoldsTheArchive) {
  for (const char* second : {"--update", "-f"}) {
    SCOPED_TRACE(second);
    slftest::TempDir dir;
    makeTwoUpdatesOfOneArchive(dir);
    ProcessOptions held;
    held.workingDirectory = dir.path();
    held.environment = {{"LD_PRELOAD", ARCDIG_DENY_CALLS_LIBRARY}, {"ARCDIG_TEST_HOLD", dir / "hold"}};
    slftest::ChildProcess first(ARCPACK_BINARY, {"--update", "game.slf", "first"}, held);
    while (!slftest::pathExists(dir / "hold.held")) {
      ASSERT_TRUE(first.running()) << "the first run ended before its final step";
      ::usleep(10 * 1000);
    }
    ProcessOptions plain;
    plain.workingDirectory = dir.path();
    const ProcessResult refused = slftest::runPacker({second, "game.slf", "second"}, plain);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err,
              "arcpack: Archive in use by another run of arcpack 'game.slf'\n"
              "Run again when the other one has finished.\n");
    std::filesystem::remove(dir / "hold");
    EXPECT_EQ(first.wait().exitStatus, 0);
    EXPECT_EQ(slftest::runTool({"-l", dir / "game.slf", "*"}).out, "first.dat   5 bytes\nold.dat   3 bytes\n");
    const ProcessResult again = slftest::runPacker({"--update", "game.slf", "second"}, plain);
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(slftest::runTool({"-l", dir / "game.slf", "*"}).out,
              "first.dat   5 bytes\nold.dat   3 bytes\nsecond.dat   6 bytes\n");
  }
}

// True once some process holds a flock on the file at `path`.
bool flockHeld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Reading an archive gives no right to stop its writers: a user who may
// only read root's 0644 archive in root's 0755 folder (nobody, as root runs
// the tests; else this user itself) holds a flock on a descriptor opened
// for reading, and -f and --update go ahead. A lock file that a killed run
// of root's left behind is one nobody can open, and blocks no one.
TEST(ArchiveLock, AReaderHoldingAFlockOnTheArchiveBlocksNoWriter) {
  slftest::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  slftest::SlfWriter().basePath("game\\").add("old.dat", "old").writeTo(dir / "game.slf");
  ::chmod((dir / "game.slf").c_str(), 0644);
  std::filesystem::create_directory(dir / "tree");
  slftest::writeFile(dir / "tree/new.dat", "new");
  // The shell opens the archive for reading, flock(1) locks that
  // descriptor, and sleep inherits it: one process, killed at the end.
  std::vector<std::string> holder = {"/bin/sh", "-c", "exec 3<\"$0\" && /usr/bin/flock --exclusive 3 && exec sleep 60",
                                     dir / "game.slf"};
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    if (!slftest::pathExists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to drop root's privileges";
    const std::string blocked = slftest::whyUnreachable(dir.path());
    if (!blocked.empty()) GTEST_SKIP() << "the archive's folder: " << blocked;
    holder.insert(holder.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  if (!slftest::pathExists("/usr/bin/flock")) GTEST_SKIP() << "no flock(1) to hold a lock";
  slftest::ChildProcess reader(holder[0], std::vector<std::string>(holder.begin() + 1, holder.end()));
  while (!flockHeld(dir / "game.slf")) {
    ASSERT_TRUE(reader.running()) << "the reader could not lock the archive";
    ::usleep(10 * 1000);
  }
  ProcessOptions inside;
  inside.workingDirectory = dir.path();
  const ProcessResult updated = slftest::runPacker({"--update", "game.slf", "tree"}, inside);
  EXPECT_EQ(updated.exitStatus, 0) << updated.err;
  EXPECT_EQ(slftest::runTool({"-l", dir / "game.slf", "*"}).out, "new.dat   3 bytes\nold.dat   3 bytes\n");

  slftest::writeFile(dir / ".game.slf.arcpack-lock", "");
  ::chmod((dir / ".game.slf.arcpack-lock").c_str(), 0600);
  if (asRoot) {
    const ProcessResult nobody = slftest::runProcess(
        "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/flock", "--nonblock",
                             "--exclusive", dir / ".game.slf.arcpack-lock", "true"});
    EXPECT_NE(nobody.exitStatus, 0) << "nobody could hold root's lock file";
  }
  const ProcessResult replaced = slftest::runPacker({"-f", "game.slf", "tree"}, inside);
  EXPECT_EQ(replaced.exitStatus, 0) << replaced.err;
  EXPECT_EQ(slftest::runTool({"-l", dir / "game.slf", "*"}).out, "new.dat   3 bytes\n");
  EXPECT_EQ(slftest::listTree(dir.path()), "game.slf\ntree/\ntree/new.dat\n") << "the lock file is gone";
}

// Another user's lock file, which this user may not open, may be a run of
// that user's going on: a user who could replace the archive (nobody, in a
// folder everyone may write) refuses with the lock file's name rather than
// taking it away.
TEST(ArchiveLock, AnotherUsersLockFileIsNotTakenOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  const slftest::OtherUser other({ARCPACK_BINARY});
  if (!other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
  slftest::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string blocked = slftest::whyUnreachable(dir.path());
  if (!blocked.empty()) GTEST_SKIP() << "the archive's folder: " << blocked;
  slftest::SlfWriter().basePath("game\\").add("old.dat", "old").writeTo(dir / "game.slf");
  ::chmod((dir / "game.slf").c_str(), 0666);
  std::filesystem::create_directory(dir / "tree");
  ::chmod((dir / "tree").c_str(), 0755);
  slftest::writeFile(dir / "tree/new.dat", "new");
  ::chmod((dir / "tree/new.dat").c_str(), 0644);
  slftest::writeFile(dir / ".game.slf.arcpack-lock", "");
  ::chmod((dir / ".game.slf.arcpack-lock").c_str(), 0600);
  const std::string before = readFile(dir / "game.slf");
  ProcessOptions inside;
  inside.workingDirectory = dir.path();
  const ProcessResult result = other.run(ARCPACK_BINARY, {"--update", "game.slf", "tree"}, inside);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "arcpack: Can't lock archive 'game.slf' with '.game.slf.arcpack-lock'\n"
            "If no run of arcpack is using the archive, remove '.game.slf.arcpack-lock' and run again.\n");
  EXPECT_EQ(readFile(dir / "game.slf"), before);
  EXPECT_TRUE(slftest::pathExists(dir / ".game.slf.arcpack-lock"));
}

// On a file system without flock() (the preloaded library makes it fail),
// the lock file a run creates is its lock: a second run that finds one
// refuses, naming it, rather than both succeeding with one update lost;
// once the first has finished, the second goes ahead. A lock file left
// behind there blocks until it is removed, as the message says; where
// flock() works, it blocks nothing.
TEST(ArchiveLock, WithoutFlockTheLockFileKeepsRunsApart) {
  slftest::TempDir dir;
  makeTwoUpdatesOfOneArchive(dir);
  ProcessOptions noLocks;
  noLocks.workingDirectory = dir.path();
  noLocks.environment = {{"LD_PRELOAD", ARCDIG_DENY_CALLS_LIBRARY}, {"ARCDIG_TEST_DENY", "nolocks"}};
  ProcessOptions held = noLocks;
  held.environment.emplace_back("ARCDIG_TEST_HOLD", dir / "hold");
  slftest::ChildProcess first(ARCPACK_BINARY, {"--update", "game.slf", "first"}, held);
  while (!slftest::pathExists(dir / "hold.held")) {
    ASSERT_TRUE(first.running()) << "the first run ended before its final step";
    ::usleep(10 * 1000);
  }
  const std::string refusal =
      "arcpack: Can't lock archive 'game.slf' with '.game.slf.arcpack-lock'\n"
      "If no run of arcpack is using the archive, remove '.game.slf.arcpack-lock' and run again.\n";
  for (const char* second : {"--update", "-f"}) {
    const ProcessResult refused = slftest::runPacker({second, "game.slf", "second"}, noLocks);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err, refusal);
  }
  std::filesystem::remove(dir / "hold");
  EXPECT_EQ(first.wait().exitStatus, 0);
  const ProcessResult again = slftest::runPacker({"--update", "game.slf", "second"}, noLocks);
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  const std::string both = "first.dat   5 bytes\nold.dat   3 bytes\nsecond.dat   6 bytes\n";
  EXPECT_EQ(slftest::runTool({"-l", dir / "game.slf", "*"}).out, both);
  EXPECT_FALSE(slftest::pathExists(dir / ".game.slf.arcpack-lock"));

  slftest::writeFile(dir / ".game.slf.arcpack-lock", "");  // left by a killed run
  const std::string before = readFile(dir / "game.slf");
  const ProcessResult stale = slftest::runPacker({"--remove", "old.dat", "game.slf"}, noLocks);
  EXPECT_EQ(stale.exitStatus, 1);
  EXPECT_EQ(stale.err, refusal);
  EXPECT_EQ(readFile(dir / "game.slf"), before);
  ProcessOptions withLocks;
  withLocks.workingDirectory = dir.path();
  const ProcessResult removed = slftest::runPacker({"--remove", "old.dat", "game.slf"}, withLocks);
  EXPECT_EQ(removed.exitStatus, 0) << removed.err;
  EXPECT_EQ(slftest::runTool({"-l", dir / "game.slf", "*"}).out, "first.dat   5 bytes\nsecond.dat   6 bytes\n");
  EXPECT_FALSE(slftest::pathExists(dir / ".game.slf.arcpack-lock"));
}

// What another writer of the folder may put at the lock path is refused at
// once and left as it is: a link (whose target stays untouched), a pipe (no
// wait for a writer), a folder. The lock file of an archive inside the
// packed folder is never packed.
TEST(ArchiveLock, OnlyARegularFileAtTheLockPathIsUsed) {
  slftest::TempDir dir;
  slftest::SlfWriter().basePath("game\\").add("old.dat", "old").writeTo(dir / "game.slf");
  std::filesystem::create_directory(dir / "tree");
  slftest::writeFile(dir / "tree/new.dat", "new");
  slftest::writeFile(dir / "target", "kept");
  const std::string lockPath = dir / ".game.slf.arcpack-lock";
  const std::string before = readFile(dir / "game.slf");
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"link", [&] { std::filesystem::create_symlink(dir / "target", lockPath); }},
      {"dangling link", [&] { std::filesystem::create_symlink(dir / "nowhere", lockPath); }},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); }},
      {"folder", [&] { std::filesystem::create_directory(lockPath); }},
  };
  ProcessOptions inside;
  inside.workingDirectory = dir.path();
  for (const auto& [name, put] : cases) {
    SCOPED_TRACE(name);
    put();
    const ProcessResult result = slftest::runPacker({"--update", "game.slf", "tree"}, inside);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              "arcpack: Can't lock archive 'game.slf' with '.game.slf.arcpack-lock'");
    EXPECT_EQ(readFile(dir / "game.slf"), before);
    std::filesystem::remove(lockPath);
  }
  EXPECT_EQ(readFile(dir / "target"), "kept");
  EXPECT_FALSE(slftest::pathExists(dir / "nowhere"));

  for (const char* how : {"-f", "--update"}) {
    const ProcessResult packed = slftest::runPacker({how, "tree/a.slf", "tree"}, inside);
    ASSERT_EQ(packed.exitStatus, 0) << packed.err;
    EXPECT_EQ(slftest::runTool({"-l", dir / "tree/a.slf", "*"}).out, "new.dat   3 bytes\n");
  }
}

// A replaced file is a new file: a hard link elsewhere to the old one keeps
// the old bytes, for arcdig's extraction and arcpack's archive alike.
TEST(HardLinks, ReplacedFileGetsANewInodeAndOtherLinksKeepTheOldBytes) {
  slftest::TempDir dir;
  slftest::SlfWriter().add("f.dat", "new").writeTo(dir / "a.slf");
  std::filesystem::create_directories(dir / "out");
  std::filesystem::create_directories(dir / "tree");
  slftest::writeFile(dir / "tree/g.dat", "g");
  slftest::writeFile(dir / "out/f.dat", "old file");
  slftest::writeFile(dir / "archive.slf", "old archive");
  std::filesystem::create_hard_link(dir / "out/f.dat", dir / "kept-file");
  std::filesystem::create_hard_link(dir / "archive.slf", dir / "kept-archive");
  ASSERT_EQ(slftest::runTool({"-o", dir / "a.slf", "*", "-d", dir / "out"}).exitStatus, 0);
  ASSERT_EQ(slftest::runPacker({"-f", dir / "archive.slf", dir / "tree"}).exitStatus, 0);
  EXPECT_EQ(readFile(dir / "out/f.dat"), "new");
  EXPECT_EQ(readFile(dir / "kept-file"), "old file");
  EXPECT_EQ(readFile(dir / "kept-archive"), "old archive");
  EXPECT_NE(readFile(dir / "archive.slf"), "old archive");
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "out/f.dat"), 1u);
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "archive.slf"), 1u);
}

// Replacements run by another user than the file's owner (root runs the
// tool as nobody, from copies that user may read).
class OtherUserReplacement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
    if (!other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
    ::chmod(dir.path().c_str(), 0755);
    slftest::SlfWriter().add("f.dat", "new bytes").writeTo(dir / "a.slf");
    ::chmod((dir / "a.slf").c_str(), 0644);
    const std::string blocked = slftest::whyUnreachable(dir.path());
    if (!blocked.empty()) GTEST_SKIP() << "the archive's folder: " << blocked;
    std::filesystem::create_directory(folder);
    slftest::writeFile(folder + "/f.dat", "the old bytes");
  }
  ProcessResult extractAsOtherUser() {
    ProcessOptions options;
    options.workingDirectory = dir.path();
    return other.run(ARCDIG_BINARY, {"-o", dir / "a.slf", "*", "-d", folder}, options);
  }
  mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  const slftest::OtherUser other{{ARCDIG_BINARY}};
  slftest::TempDir dir;
  const std::string folder = dir / "folder";
};

// A root-owned set-user-ID file that anyone may write, in a folder that only
// root may write: the bits cannot be taken away by this user, so the file is
// kept whole, bytes and mode, and the run says it cannot open it.
TEST_F(OtherUserReplacement, SetIdFileThatTheUserCannotChangeIsKeptWhole) {
  ::chmod(folder.c_str(), 0755);
  ::chmod((folder + "/f.dat").c_str(), 04777);
  const ProcessResult result = extractAsOtherUser();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "arcdig: Can't open file '" + folder + "\\f.dat'\n");
  EXPECT_EQ(readFile(folder + "/f.dat"), "the old bytes");
  EXPECT_EQ(modeOf(folder + "/f.dat"), 04777u);
}

// In a sticky folder anyone may write (as the system's temporary folder),
// another user's writable file cannot be renamed over, but it can be
// written: it is rewritten in place, as `echo > file` would.
TEST_F(OtherUserReplacement, WritableFileInAStickyFolderIsRewrittenInPlace) {
  ::chmod(folder.c_str(), 01777);
  ::chmod((folder + "/f.dat").c_str(), 0666);
  const ProcessResult result = extractAsOtherUser();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(folder + "/f.dat"), "new bytes");
  EXPECT_EQ(modeOf(folder + "/f.dat"), 0666u);
  EXPECT_EQ(slftest::listTree(folder), "f.dat\n");
}

#ifndef ARCDIG_SANITIZED  // the sanitizers' own bookkeeping grows with every allocation
// --check prints findings as it finds them and keeps no second copy of the
// names: it costs at most one and a half times what --info costs, which holds
// the same directory, both for an archive whose every record gives three findings (out
// of order, outside ASCII, a long extension) and for one of clean names in
// folders, as a big mod's archive has them.
TEST(Memory, CheckTakesAtMostOneAndAHalfTimesWhatInfoTakes) {
  constexpr int kEntries = 100000;
  slftest::TempDir dir;
  slftest::SlfWriter findings;
  findings.basePath("base\\");
  for (int i = kEntries; i > 0; --i) findings.add("\xE9" + std::to_string(i) + ".backup", "");
  findings.writeTo(dir / "findings.slf");
  slftest::SlfWriter clean;
  clean.basePath("mod\\");
  for (int i = 0; i < kEntries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "grp%03d\\item%06d.dat", i / 400, i);
    clean.add(name, "");
  }
  clean.writeTo(dir / "clean.slf");

  for (const char* archive : {"findings.slf", "clean.slf"}) {
    SCOPED_TRACE(archive);
    const ProcessResult check = slftest::runPacker({"--check", dir / archive});
    const ProcessResult info = slftest::runPacker({"--info", dir / archive});
    ASSERT_EQ(info.exitStatus, 0);
    EXPECT_NE(check.out.find("100000 entries, "), std::string::npos) << check.err;
    EXPECT_LE(2 * check.maxResidentKiB, 3 * info.maxResidentKiB)
        << check.maxResidentKiB << " KiB, against " << info.maxResidentKiB << " for --info";
  }
}
#endif

}  // namespace
