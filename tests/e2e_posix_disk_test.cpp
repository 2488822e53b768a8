// Extraction failures that only a real POSIX file system shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/other_user.h"
#include "support/slf_writer.h"
#include "support/temp_dir.h"

namespace {

using slftest::readFile;
using slftest::runTool;

TEST(PosixDisk, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  slftest::TempDir dir;
  slftest::SlfWriter().add("big.dat", std::string(64 * 1024, 'n')).add("after.dat", "x").writeTo(dir / "a.slf");
  std::filesystem::create_directory(dir / "out");
  slftest::writeFile(dir / "out/big.dat", "the user's file");

  slftest::ProcessOptions limited;
  limited.fileSizeLimit = 16 * 1024;  // the disk is "full" after 16 KiB
  const slftest::ProcessResult result = runTool({"-o", dir / "a.slf", "*", "-d", dir / "out"}, limited);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "big.dat");
  EXPECT_EQ(result.err, "arcdig: Error writing file '" + (dir / "out") + "\\big.dat'\n");
  EXPECT_EQ(readFile(dir / "out/big.dat"), "the user's file");
  EXPECT_EQ(slftest::listTree(dir / "out"), "big.dat\n");

  // A new file that cannot be written whole is not left behind either.
  std::filesystem::remove(dir / "out/big.dat");
  EXPECT_EQ(runTool({dir / "a.slf", "*", "-d", dir / "out"}, limited).exitStatus, 1);
  EXPECT_EQ(slftest::listTree(dir / "out"), "");
}

// Output paths built from the output directory or the stored base path, as a
// user on a POSIX system sees them: backslashes become directories, and a
// drive prefix is an ordinary (here missing) directory name.
TEST(PosixDisk, OutputPathsFromDirectoryOrBasePath) {
  struct Case {
    std::string option;     // "" or one option argument
    std::string outputDir;  // "" for none
    std::string basePath, name;
    std::string tree;   // below the working directory, apart from the archive
    std::string error;  // the whole standard error
  };
  const std::vector<Case> cases = {
      {"", "out", "ignored\\", "faces\\a.sti", "out/\nout/faces/\nout/faces/a.sti\n", ""},
      {"-j", "out", "", "faces\\a.sti", "out/\nout/a.sti\n", ""},
      {"", "", "data\\", "faces\\a.sti", "data/\ndata/faces/\ndata/faces/a.sti\n", ""},
      {"", "", "data", "a.sti", "dataa.sti\n", ""},
      {"-j", "", "", "x/y/z.dat", "x/\nx/y/\nx/y/z.dat\n", ""},
      {"", "C:\\games", "", "x\\y.dat", "", "arcdig: Can't create directory 'C:\\games'\n"},
      {"", "out", "", "dir\\", "out/\nout/dir/\n", "arcdig: Can't open file 'out\\dir\\'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slftest::TempDir dir;
    slftest::SlfWriter().basePath(c.basePath).add(c.name, "bytes").writeTo(dir / "a.slf");
    slftest::ProcessOptions inside;
    inside.workingDirectory = dir.path();
    std::vector<std::string> arguments;
    if (!c.option.empty()) arguments.push_back(c.option);
    arguments.insert(arguments.end(), {"a.slf", "*"});
    if (!c.outputDir.empty()) arguments.insert(arguments.end(), {"-d", c.outputDir});
    const slftest::ProcessResult result = runTool(arguments, inside);
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(result.exitStatus, c.error.empty() ? 0 : 1);
    EXPECT_EQ(slftest::listTree(dir.path()), "a.slf\n" + c.tree);
  }
}

TEST(PosixDisk, DamagedRecordsTouchNoOutputFile) {
  slftest::TempDir dir;
  slftest::Member negative;
  negative.name = "neg.dat";
  negative.overrideLength = true;
  negative.length = -1;
  slftest::Member pastTheEnd;
  pastTheEnd.name = "far.dat";
  pastTheEnd.overrideLength = true;
  pastTheEnd.length = 1 << 30;
  slftest::SlfWriter().libraryName("Lib.slf").add(negative).add(pastTheEnd).add("sub\\", "x").writeTo(dir / "a.slf");
  std::filesystem::create_directories(dir / "out/sub");
  slftest::writeFile(dir / "out/far.dat", "old");

  slftest::ProcessOptions inside;
  inside.workingDirectory = dir.path();
  EXPECT_EQ(runTool({"-o", "a.slf", "neg.dat", "-d", "out"}, inside).err, "arcdig: Out of memory\n");
  EXPECT_EQ(runTool({"-o", "a.slf", "far.dat", "-d", "out"}, inside).err,
            "arcdig: Unexpected end of file in 'Lib.slf'\n");
  EXPECT_EQ(runTool({"-jo", "a.slf", "sub\\", "-d", "out\\sub"}, inside).err, "arcdig: Can't open file 'out\\sub\\'\n");
  EXPECT_EQ(readFile(dir / "out/far.dat"), "old");
  EXPECT_EQ(slftest::listTree(dir / "out"), "far.dat\nsub/\n");
}

// How a run ended whose standard output went into a pipe that its reader
// closed after the first line, as `| head -1` does.
struct HeadRun {
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string firstLine;
  std::string err;
};

HeadRun runIntoHead(const std::vector<std::string>& arguments, bool sigpipeIgnored, const std::string& errFile) {
  int output[2];
  if (::pipe(output) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], 1);
    ::close(output[0]);
    ::close(output[1]);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::signal(SIGPIPE, sigpipeIgnored ? SIG_IGN : SIG_DFL);
    std::vector<char*> argv{const_cast<char*>(ARCDIG_BINARY)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(ARCDIG_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(output[1]);
  HeadRun run;
  char c = 0;
  while (::read(output[0], &c, 1) == 1 && c != '\n') run.firstLine += c;
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.err = readFile(errFile);
  return run;
}

// A reader that stops reading ends the run by SIGPIPE, as it ends other
// command-line tools, never with status 0 after output was lost; every file
// written by then is whole. Where SIGPIPE is ignored, the lost output is
// reported at the end of the run, which goes on, and the status is 1.
TEST(PosixDisk, ReaderClosingThePipeEndsTheRunBySigpipeOrFailsIt) {
  slftest::TempDir dir;
  slftest::SlfWriter writer;
  for (int i = 0; i < 20000; ++i) writer.add("f" + std::to_string(i), "x");
  // Progress lines of these names fill a pipe many times over, so the tool
  // is still writing when the reader goes, however fast it runs.
  const std::string longName = "L" + std::string(240, 'n');
  constexpr int kLongNames = 1000;
  for (int i = 1000; i < 1000 + kLongNames; ++i) writer.add(longName + std::to_string(i), "x");
  writer.writeTo(dir / "a.slf");
  for (const bool listing : {true, false}) {
    for (const bool sigpipeIgnored : {false, true}) {
      SCOPED_TRACE(std::string(listing ? "listing" : "extracting") + (sigpipeIgnored ? ", SIGPIPE ignored" : ""));
      std::filesystem::remove_all(dir / "out");
      // Both the listing and the extraction's progress lines are larger than
      // a pipe holds; the extraction writes them a line at a time.
      std::vector<std::string> arguments = {dir / "a.slf", listing ? "*" : "L*", "-d", dir / "out"};
      if (listing) arguments.insert(arguments.begin(), "-l");
      const HeadRun run = runIntoHead(arguments, sigpipeIgnored, dir / "err.txt");
      EXPECT_EQ(run.firstLine, listing ? "f0   1 bytes" : longName + "1000");
      if (sigpipeIgnored) {
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "arcdig: Error writing standard output\n");
      } else {
        EXPECT_EQ(run.signal, SIGPIPE);
        EXPECT_EQ(run.err, "");
      }
      if (listing) continue;
      // Whole files only, and no temporary beside them.
      std::size_t files = 0;
      for (const auto& item : std::filesystem::directory_iterator(dir / "out")) {
        EXPECT_EQ(item.path().filename().string().rfind(longName, 0), 0u) << item.path();
        EXPECT_EQ(readFile(item.path().string()), "x") << item.path();
        ++files;
      }
      if (sigpipeIgnored) {
        EXPECT_EQ(files, static_cast<std::size_t>(kLongNames));
      }
    }
  }
}

// Permissions do not bind root, so root runs the tool as another user.
TEST(PosixDisk, UnwritableDirectoryReportsTheOutputPath) {
  const bool asRoot = ::geteuid() == 0;
  const slftest::OtherUser other({ARCDIG_BINARY});
  if (asRoot && !other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
  slftest::TempDir dir;
  slftest::SlfWriter().add("a.dat", "x").writeTo(dir / "a.slf");
  std::filesystem::create_directory(dir / "locked");
  ::chmod((dir / "locked").c_str(), 0555);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "a.slf").c_str(), 0644);
  if (asRoot && !slftest::whyUnreachable(dir.path()).empty()) GTEST_SKIP() << slftest::whyUnreachable(dir.path());
  slftest::ProcessOptions options;
  options.workingDirectory = dir.path();
  const std::vector<std::string> arguments = {dir / "a.slf", "*", "-d", dir / "locked"};
  const slftest::ProcessResult result = asRoot ? other.run(ARCDIG_BINARY, arguments, options) : runTool(arguments, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "arcdig: Can't open file '" + (dir / "locked") + "\\a.dat'\n");
}

TEST(PosixDisk, BackslashesBecomeDirectoriesAndExistingModesAreKept) {
  slftest::TempDir dir;
  slftest::SlfWriter().add("a\\b\\c.dat", "abc").add("a/d.dat", "d").writeTo(dir / "a.slf");
  const slftest::ProcessResult result = runTool({dir / "a.slf", "*", "-d", dir / "out"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(slftest::listTree(dir / "out"), "a/\na/b/\na/b/c.dat\na/d.dat\n");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "out/a/b/c.dat").c_str(), &info), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);  // an ordinary new file, not a private temporary

  ::chmod((dir / "out/a/d.dat").c_str(), 0750);
  ASSERT_EQ(runTool({"-o", dir / "a.slf", "*", "-d", dir / "out"}).exitStatus, 0);
  ASSERT_EQ(::stat((dir / "out/a/d.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0750u);  // a replaced file keeps its permissions
}

// Links the user made inside the output folder: one standing for a folder is
// followed; one standing where a file goes is replaced by the file, its
// target untouched; one pointing nowhere is never written through.
TEST(PosixDisk, SymbolicLinksInTheOutputFolder) {
  slftest::TempDir dir;
  slftest::SlfWriter().add("linked\\a.dat", "A").add("file.lnk", "F").add("nowhere.lnk", "N").writeTo(dir / "a.slf");
  std::filesystem::create_directories(dir / "out");
  std::filesystem::create_directories(dir / "elsewhere");
  slftest::writeFile(dir / "target.txt", "target");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "out/linked");
  std::filesystem::create_symlink(dir / "target.txt", dir / "out/file.lnk");
  std::filesystem::create_symlink(dir / "missing.txt", dir / "out/nowhere.lnk");

  const slftest::ProcessResult result = runTool({"-o", dir / "a.slf", "*", "-d", dir / "out"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "arcdig: Can't open file '" + (dir / "out") + "\\nowhere.lnk'\n");
  EXPECT_EQ(readFile(dir / "elsewhere/a.dat"), "A");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/file.lnk"));
  EXPECT_EQ(readFile(dir / "out/file.lnk"), "F");
  EXPECT_EQ(readFile(dir / "target.txt"), "target");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "out/nowhere.lnk"));
  EXPECT_FALSE(slftest::pathExists(dir / "missing.txt"));
}

}  // namespace
