// What the tool promises on Linux: the write path under interruption
// (signals, kill -9 and size limits in the middle of a large member),
// replacements by root and by an unprivileged user, and memory that grows
// neither with a member nor beyond a small factor of the directory. The write
// path is tried on every way the tool has to stage a file: an unnamed file, a
// named temporary (where O_TMPFILE is missing) and a copy through a buffer
// (where copy_file_range is missing); a preloaded library takes those calls
// away, or makes fallocate find a full disk.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/other_user.h"
#include "support/slf_writer.h"
#include "support/temp_dir.h"

namespace {

using slftest::ChildProcess;
using slftest::ProcessOptions;
using slftest::ProcessResult;
using slftest::readFile;
using slftest::runTool;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kLargeMember = 1536 * kMiB;

// One way of staging output files, and what the tool is told to lack for it.
struct Staging {
  const char* name;
  const char* denied;  // for the preloaded library; "" for the tool's first choice
};
const Staging kUnnamedFile{"unnamed file", ""};
const Staging kNamedTemporary{"named temporary", "unnamed"};
const Staging kBufferedCopy{"buffered copy", "kernelcopy"};

// `library` is the preloaded library's path: the one in the build tree, or a
// copy that another user may read.
ProcessOptions optionsFor(const Staging& staging, const std::string& library = ARCDIG_DENY_CALLS_LIBRARY) {
  ProcessOptions options;
  if (*staging.denied != '\0') {
    options.environment = {{"LD_PRELOAD", library}, {"ARCDIG_TEST_DENY", staging.denied}};
  }
  return options;
}

// Where a member must start for the tool to copy it in the kernel: on a page
// boundary, as the output file starts. Members elsewhere go through a buffer.
constexpr std::int32_t kPageAligned = 4096;

// An archive whose one member of `size` bytes is a hole: large on paper,
// nothing on disk. It starts on a page boundary, so that it is copied in the
// kernel unless copy_file_range is taken away.
void writeSparseArchive(const std::string& path, const std::string& name, std::uint64_t size) {
  slftest::Member member;
  member.name = name;
  member.overrideOffset = true;
  member.offset = kPageAligned;
  member.overrideLength = true;
  member.length = static_cast<std::int32_t>(size);
  const std::string bytes = slftest::SlfWriter().libraryName("big.slf").add(member).build();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), 532);
  out.seekp(static_cast<std::streamoff>(kPageAligned + size));
  out.write(bytes.data() + 532, 280);
  ASSERT_TRUE(out.good());
}

// The size of a file that process `pid` holds open below `directory`, other
// than `except`, or -1.
long long bytesOpenBelow(int pid, const std::string& directory, const std::string& except = "") {
  const std::string fdDirectory = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = ::opendir(fdDirectory.c_str());
  if (listing == nullptr) return -1;
  long long found = -1;
  while (const dirent* item = ::readdir(listing)) {
    const std::string link = fdDirectory + "/" + item->d_name;
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    struct stat info {};
    const std::string path = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
    if (path.rfind(directory + "/", 0) != 0 || path == except || ::stat(link.c_str(), &info) != 0) {
      continue;
    }
    found = static_cast<long long>(info.st_size);
  }
  ::closedir(listing);
  return found;
}

// Waits until the tool holds an output file open with at least `bytes`
// written to it (and is still far from done); a file it reads there is
// named by `except`.
bool waitUntilWriting(const ChildProcess& child, const std::string& directory, long long bytes,
                      const std::string& except = "") {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && child.running()) {
    if (bytesOpenBelow(child.pid(), directory, except) >= bytes) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

class LargeMemberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeSparseArchive(dir / "big.slf", "big.bin", kLargeMember);
    std::filesystem::create_directory(out);
  }
  std::vector<std::string> extractAll() const { return {"-o", dir / "big.slf", "*", "-d", out}; }

  slftest::TempDir dir;
  const std::string out = dir / "out";
};

TEST_F(LargeMemberTest, SignalInTheMiddleEndsTheRunAndLeavesNoPartialFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    for (const Staging& staging : {kUnnamedFile, kNamedTemporary}) {
      for (const bool replacing : {false, true}) {
        SCOPED_TRACE(std::string(strsignal(signal)) + ", " + staging.name + (replacing ? ", replacing" : ", new"));
        if (replacing) slftest::writeFile(out + "/big.bin", "the user's file");
        ChildProcess child(ARCDIG_BINARY, extractAll(), optionsFor(staging));
        ASSERT_TRUE(waitUntilWriting(child, out, static_cast<long long>(kMiB)));
        ::kill(child.pid(), signal);
        const ProcessResult result = child.wait();
        EXPECT_EQ(result.signal, signal);
        // Nothing partial under the final name, no temporary beside it.
        EXPECT_EQ(slftest::listTree(out), replacing ? "big.bin\n" : "");
        if (replacing) {
          EXPECT_EQ(readFile(out + "/big.bin"), "the user's file");
        }
        std::filesystem::remove(out + "/big.bin");
      }
    }
  }
}

TEST_F(LargeMemberTest, KillNineLeavesNothingUnderTheFinalName) {
  for (const Staging& staging : {kUnnamedFile, kNamedTemporary}) {
    SCOPED_TRACE(staging.name);
    ChildProcess child(ARCDIG_BINARY, extractAll(), optionsFor(staging));
    ASSERT_TRUE(waitUntilWriting(child, out, static_cast<long long>(kMiB)));
    ::kill(child.pid(), SIGKILL);
    EXPECT_EQ(child.wait().signal, SIGKILL);
    EXPECT_FALSE(slftest::pathExists(out + "/big.bin"));
    // An unnamed file vanishes with the process; a named temporary cannot.
    if (*staging.denied == '\0') {
      EXPECT_EQ(slftest::listTree(out), "");
    }
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
  }
}

// arcpack writes its archive through the same path: an interrupted pack
// leaves no partial archive, and an archive it was replacing stays whole.
TEST(Packing, InterruptedPackLeavesNoPartialArchive) {
  for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
    for (const Staging& staging : {kUnnamedFile, kNamedTemporary}) {
      for (const bool replacing : {false, true}) {
        SCOPED_TRACE(std::string(strsignal(signal)) + ", " + staging.name + (replacing ? ", replacing" : ", new"));
        slftest::TempDir dir;
        std::filesystem::create_directories(dir / "tree/maps");
        std::filesystem::create_directory(dir / "archives");
        slftest::writeFile(dir / "tree/maps/huge.bin", "");
        std::filesystem::resize_file(dir / "tree/maps/huge.bin", kLargeMember);  // a hole: nothing on disk
        if (replacing) slftest::writeFile(dir / "archives/maps.slf", "the old archive");
        std::vector<std::string> arguments = {dir / "archives/maps.slf", dir / "tree"};
        if (replacing) arguments.insert(arguments.begin(), "--force");
        ChildProcess child(ARCPACK_BINARY, arguments, optionsFor(staging));
        ASSERT_TRUE(waitUntilWriting(child, dir / "archives", static_cast<long long>(kMiB)));
        ::kill(child.pid(), signal);
        EXPECT_EQ(child.wait().signal, signal);
        EXPECT_EQ(slftest::pathExists(dir / "archives/maps.slf"), replacing);
        if (replacing) {
          EXPECT_EQ(readFile(dir / "archives/maps.slf"), "the old archive");
        }
        // Only kill -9 can leave a named temporary behind, and the lock
        // file of a run replacing an archive (which blocks no later run).
        if (signal == SIGKILL && replacing) {
          EXPECT_TRUE(std::filesystem::remove(dir / "archives/.maps.slf.arcpack-lock"));
        }
        if (signal != SIGKILL || *staging.denied == '\0') {
          EXPECT_EQ(slftest::listTree(dir / "archives"), replacing ? "maps.slf\n" : "");
        }
      }
    }
  }
}

// What shows whether a file was touched: its inode, size and modification
// time, and its header and last record.
std::string fingerprint(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  std::ifstream in(path, std::ios::binary);
  std::string header(532, '\0');
  std::string record(280, '\0');
  in.read(header.data(), 532);
  in.seekg(-280, std::ios::end);
  in.read(record.data(), 280);
  return std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) +
         "." + std::to_string(info.st_mtim.tv_nsec) + " " + header + record;
}

// An update writes through the same path: interrupted while it copies a
// large member over, it leaves the old archive untouched and nothing beside it.
TEST(Packing, InterruptedUpdateKeepsTheOldArchive) {
  for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
    for (const Staging& staging : {kUnnamedFile, kNamedTemporary}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ", " + staging.name);
      slftest::TempDir dir;
      std::filesystem::create_directories(dir / "tree");
      std::filesystem::create_directory(dir / "archives");
      slftest::writeFile(dir / "tree/z.dat", "new");
      writeSparseArchive(dir / "archives/maps.slf", "huge.bin", kLargeMember);
      const std::string before = fingerprint(dir / "archives/maps.slf");
      ChildProcess child(ARCPACK_BINARY, {"--update", dir / "archives/maps.slf", dir / "tree"}, optionsFor(staging));
      ASSERT_TRUE(waitUntilWriting(child, dir / "archives", static_cast<long long>(kMiB), dir / "archives/maps.slf"));
      ::kill(child.pid(), signal);
      EXPECT_EQ(child.wait().signal, signal);
      EXPECT_EQ(fingerprint(dir / "archives/maps.slf"), before);
      if (signal == SIGKILL) {
        // Only a killed run leaves its lock file, which blocks no later run
        // (see the ArchiveLock tests).
        EXPECT_TRUE(std::filesystem::remove(dir / "archives/.maps.slf.arcpack-lock"));
      }
      if (signal != SIGKILL || *staging.denied == '\0') {
        EXPECT_EQ(slftest::listTree(dir / "archives"), "maps.slf\n");
      }
    }
  }
}

// A file that another program changes just before arcpack reads it (the
// preloaded library changes it at the open) is reported, and no archive is
// written: not one with the file cut to the size the walk saw, nor one with
// bytes from after the walk, nor over an archive being replaced. A pipe put
// in its place does not hold the run up waiting for a writer. Among many
// small files, which other threads read ahead of their turn, the same.
TEST(Packing, FileChangedWhilePackedIsReportedAndNoArchiveIsWritten) {
  for (const char* change : {"grow", "rewrite", "replace", "fifo"}) {
    for (const int others : {0, 60}) {
      for (const bool replacing : {false, true}) {
        SCOPED_TRACE(std::string(change) + (replacing ? ", replacing" : ", new") + ", " + std::to_string(others) +
                     " other files");
        slftest::TempDir dir;
        std::filesystem::create_directory(dir / "tree");
        slftest::writeFile(dir / "tree/a.dat", "steady");
        for (int i = 0; i < others; ++i) slftest::writeFile(dir / ("tree/other" + std::to_string(i)), "other");
        slftest::writeFile(dir / "tree/changing", "before the walk");
        const timespec times[2] = {{0, UTIME_OMIT}, {1005393600, 0}};  // long before the run
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "tree/changing").c_str(), times, 0), 0);
        if (replacing) slftest::writeFile(dir / "out.slf", "the old archive");
        const std::string before = slftest::listTree(dir.path());

        ProcessOptions options;
        options.workingDirectory = dir.path();
        options.environment = {{"LD_PRELOAD", ARCDIG_DENY_CALLS_LIBRARY}, {"ARCDIG_TEST_CHANGE", change}};
        std::vector<std::string> arguments = {"out.slf", "tree"};
        if (replacing) arguments.insert(arguments.begin(), "-f");
        const ProcessResult result = slftest::runPacker(arguments, options);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "arcpack: File changed while packing 'tree/changing'\n");
        EXPECT_EQ(slftest::listTree(dir.path()), before);
        EXPECT_TRUE(readFile(dir / "out.slf") == (replacing ? "the old archive" : "")) << "an archive was written";
      }
    }
  }
}

// A member that an update keeps is streamed from the old archive: memory
// does not grow with it.
TEST(Packing, UpdateKeepsALargeMemberWithoutHoldingIt) {
  slftest::TempDir dir;
  std::filesystem::create_directories(dir / "tree");
  slftest::writeFile(dir / "tree/z.dat", "new");
  slftest::SlfWriter().add("small.bin", "x").writeTo(dir / "small.slf");
  writeSparseArchive(dir / "large.slf", "huge.bin", kLargeMember);
  const ProcessResult small = slftest::runPacker({"--update", dir / "small.slf", dir / "tree"});
  const ProcessResult large = slftest::runPacker({"--update", dir / "large.slf", dir / "tree"});
  ASSERT_EQ(large.exitStatus, 0) << large.err;
  EXPECT_EQ(std::filesystem::file_size(dir / "large.slf"), 532 + kLargeMember + 3 + 2 * 280);
  EXPECT_LT(large.maxResidentKiB - small.maxResidentKiB, 4 * 1024) << "KiB: " << large.maxResidentKiB;
}

TEST_F(LargeMemberTest, PeakMemoryDoesNotGrowWithTheMember) {
  slftest::SlfWriter().add("small.bin", "x").writeTo(dir / "small.slf");
  for (const Staging& staging : {kUnnamedFile, kBufferedCopy}) {
    SCOPED_TRACE(staging.name);
    const ProcessResult small = runTool({"-o", dir / "small.slf", "*", "-d", out}, optionsFor(staging));
    const ProcessResult large = runTool(extractAll(), optionsFor(staging));
    ASSERT_EQ(large.exitStatus, 0) << large.err;
    EXPECT_EQ(std::filesystem::file_size(out + "/big.bin"), kLargeMember);
    std::filesystem::remove(out + "/big.bin");
    EXPECT_LT(large.maxResidentKiB - small.maxResidentKiB, 4 * 1024) << "KiB: " << large.maxResidentKiB;
#ifndef ARCDIG_SANITIZED  // the sanitizers' own memory would count here
    EXPECT_LE(large.maxResidentKiB, 16 * 1024);
#endif
  }
}

#ifndef ARCDIG_SANITIZED  // the sanitizers' own bookkeeping grows with every allocation
// The directory costs about 310 bytes per 280-byte record, and a pattern's
// list of matches as much again: listing everything stays near 2.2 times
// the directory's size on disk.
TEST(Memory, DirectoryCostsAboutTwiceItsSizeOnDisk) {
  constexpr int kEntries = 100000;
  slftest::TempDir dir;
  slftest::SlfWriter many;
  for (int i = 0; i < kEntries; ++i) many.add("tiles\\" + std::to_string(i) + ".sti", "");
  many.writeTo(dir / "many.slf");
  slftest::SlfWriter().add("one.sti", "").writeTo(dir / "one.slf");
  const long directoryKiB = kEntries * 280L / 1024;
  const long baseline = runTool({"-l", dir / "one.slf", "*"}).maxResidentKiB;
  const long selectingNothing = runTool({"-l", dir / "many.slf", "nothing"}).maxResidentKiB - baseline;
  const ProcessResult all = runTool({"-l", dir / "many.slf", "*"});
  ASSERT_EQ(all.exitStatus, 0);
  EXPECT_LE(selectingNothing, directoryKiB * 13 / 10) << "KiB for " << directoryKiB << " KiB on disk";
  EXPECT_LE(all.maxResidentKiB - baseline, directoryKiB * 25 / 10) << "KiB for " << directoryKiB << " KiB on disk";
}
#endif

// A file-size limit (ulimit -f) is met like a full disk: reported, cleaned up,
// and the old file kept, instead of the process dying by SIGXFSZ.
TEST(WritePath, FileSizeLimitIsReportedAndLeavesNothingBehind) {
  for (const Staging& staging : {kUnnamedFile, kNamedTemporary, kBufferedCopy}) {
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE(std::string(staging.name) + (replacing ? ", replacing" : ", new"));
      slftest::TempDir dir;
      // big.dat starts on a page boundary, so the kernel copies it where it can.
      slftest::SlfWriter()
          .add("pad", std::string(kPageAligned - 532, 'p'))
          .add("big.dat", std::string(64 * 1024, 'n'))
          .writeTo(dir / "a.slf");
      std::filesystem::create_directory(dir / "out");
      if (replacing) slftest::writeFile(dir / "out/big.dat", "the user's file");
      ProcessOptions limited = optionsFor(staging);
      limited.fileSizeLimit = 16 * 1024;
      const ProcessResult result = runTool({"-o", dir / "a.slf", "big.dat", "-d", dir / "out"}, limited);
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.out, "big.dat");
      EXPECT_EQ(result.err, "arcdig: Error writing file '" + (dir / "out") + "\\big.dat'\n");
      EXPECT_EQ(slftest::listTree(dir / "out"), replacing ? "big.dat\n" : "");
      if (replacing) {
        EXPECT_EQ(readFile(dir / "out/big.dat"), "the user's file");
      }
    }
  }
}

// Every way of staging gives the same bytes, and a replaced file its old
// permission bits.
TEST(WritePath, EveryStagingWritesExactBytesAndKeepsPermissions) {
  std::string data(3 * kMiB + 17, '\0');  // more than one piece of the buffered copy
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
  for (const Staging& staging : {kUnnamedFile, kNamedTemporary, kBufferedCopy}) {
    SCOPED_TRACE(staging.name);
    slftest::TempDir dir;
    // d\a.bin starts on a page boundary (copied in the kernel where it can),
    // odd.bin right after it (always through the buffer).
    slftest::SlfWriter()
        .add("pad", std::string(kPageAligned - 532, 'p'))
        .add("d\\a.bin", data)
        .add("odd.bin", data)
        .add("empty", "")
        .writeTo(dir / "a.slf");
    ASSERT_EQ(runTool({dir / "a.slf", "*", "-d", dir / "out"}, optionsFor(staging)).exitStatus, 0);
    EXPECT_EQ(readFile(dir / "out/d/a.bin"), data);
    EXPECT_EQ(readFile(dir / "out/odd.bin"), data);
    ::chmod((dir / "out/d/a.bin").c_str(), 0604);
    slftest::writeFile(dir / "out/empty", "old");
    ASSERT_EQ(runTool({"-o", dir / "a.slf", "*", "-d", dir / "out"}, optionsFor(staging)).exitStatus, 0);
    EXPECT_EQ(readFile(dir / "out/d/a.bin"), data);
    EXPECT_EQ(readFile(dir / "out/empty"), "");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "out/d/a.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(readFile(dir / "out/odd.bin"), data);
    EXPECT_EQ(slftest::listTree(dir / "out"), "d/\nd/a.bin\nempty\nodd.bin\npad\n");
  }
}

// Replaced files are released on background threads, a bounded number
// waiting at a time: a run that replaces many more than that gives every file
// its new bytes and leaves no other name behind, through both stagings that
// rename.
TEST(WritePath, ManyReplacementsInOneRunAreEachComplete) {
  for (const Staging& staging : {kUnnamedFile, kNamedTemporary}) {
    SCOPED_TRACE(staging.name);
    slftest::TempDir dir;
    slftest::SlfWriter archive;
    std::string listing;
    for (int i = 0; i < 300; ++i) {
      const std::string name = "f" + std::to_string(1000 + i);
      archive.add(name, name + std::string(static_cast<std::size_t>(i), 'x'));
      listing += name + "\n";
    }
    archive.writeTo(dir / "a.slf");
    ASSERT_EQ(runTool({dir / "a.slf", "*", "-d", dir / "out"}, optionsFor(staging)).exitStatus, 0);
    for (int i = 0; i < 300; ++i) slftest::writeFile(dir / ("out/f" + std::to_string(1000 + i)), "old");
    ASSERT_EQ(runTool({"-o", dir / "a.slf", "*", "-d", dir / "out"}, optionsFor(staging)).exitStatus, 0);
    for (int i = 0; i < 300; ++i) {
      const std::string name = "f" + std::to_string(1000 + i);
      ASSERT_EQ(readFile(dir / ("out/" + name)), name + std::string(static_cast<std::size_t>(i), 'x')) << name;
    }
    EXPECT_EQ(slftest::listTree(dir / "out"), listing);
  }
}

constexpr uid_t kNobody = slftest::kNobodyUser;

// As root, a replaced file belongs to root: it must not keep set-user-ID or
// set-group-ID bits that were meant for its former owner.
TEST(WritePath, RootReplacingASetIdFileDropsTheSetIdBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the old file to another user";
  for (const Staging& staging : {kUnnamedFile, kNamedTemporary}) {
    SCOPED_TRACE(staging.name);
    slftest::TempDir dir;
    slftest::SlfWriter().add("tool", "#!/bin/sh\necho archive\n").writeTo(dir / "game.slf");
    std::filesystem::create_directory(dir / "share");
    slftest::writeFile(dir / "share/tool", "#!/bin/sh\necho old\n");
    ASSERT_EQ(::chown((dir / "share/tool").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod((dir / "share/tool").c_str(), 06755), 0);
    ASSERT_EQ(runTool({"-o", dir / "game.slf", "*", "-d", dir / "share"}, optionsFor(staging)).exitStatus, 0);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "share/tool").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(readFile(dir / "share/tool"), "#!/bin/sh\necho archive\n");
  }
}

// A writable file in a directory the user cannot write is rewritten in place,
// as any program could; a file-size limit is found before an old byte changes.
// Root runs the tool as another user, from copies that user may read.
TEST(WritePath, WritableFileInAReadOnlyDirectoryIsReplacedInPlace) {
  const bool asRoot = ::geteuid() == 0;
  const slftest::OtherUser other({ARCDIG_BINARY, ARCDIG_DENY_CALLS_LIBRARY});
  if (asRoot && !other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
  struct Case {
    const char* what;
    std::string member;  // f.txt is there already, g.txt is not
    long long fileSizeLimit;
    const char* denied;     // for the preloaded library
    std::string fixedText;  // of the error message; "" for success
    std::string contents;   // of f.txt afterwards
  };
  const std::string old = "the old contents, longer than the new";
  const std::vector<Case> cases = {
      {"replaced", "f.txt", -1, "", "", "new bytes"},
      {"over the size limit", "f.txt", 4, "", "Error writing file '", old},
      {"a full disk", "f.txt", -1, "nospace", "Error writing file '", old},
      {"a new file", "g.txt", -1, "", "Can't open file '", old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    slftest::TempDir dir;
    slftest::SlfWriter().add(c.member, "new bytes").writeTo(dir / "a.slf");
    const std::string locked = dir / "locked";
    std::filesystem::create_directory(locked);
    slftest::writeFile(locked + "/f.txt", old);
    ::chmod((locked + "/f.txt").c_str(), 0640);
    if (asRoot) {
      ASSERT_EQ(::chown((locked + "/f.txt").c_str(), kNobody, kNobody), 0);
      ::chmod(dir.path().c_str(), 0755);
      ::chmod((dir / "a.slf").c_str(), 0644);
      const std::string blocked = slftest::whyUnreachable(dir.path());
      if (!blocked.empty()) GTEST_SKIP() << "the archive's folder: " << blocked;
    }
    ::chmod(locked.c_str(), 0555);
    ProcessOptions options = optionsFor(Staging{c.what, c.denied}, other.copyOf(ARCDIG_DENY_CALLS_LIBRARY));
    options.fileSizeLimit = c.fileSizeLimit;
    options.workingDirectory = dir.path();  // not the build tree, which the other user may not enter
    const std::vector<std::string> arguments = {"-o", dir / "a.slf", "*", "-d", locked};
    const ProcessResult result = asRoot ? other.run(ARCDIG_BINARY, arguments, options) : runTool(arguments, options);
    if (result.exitStatus == 126 || result.exitStatus == 127) {
      GTEST_SKIP() << "the unprivileged user cannot run " << other.copyOf(ARCDIG_BINARY)
                   << " (a temporary folder that allows no programs?)";
    }
    EXPECT_EQ(result.exitStatus, c.fixedText.empty() ? 0 : 1) << result.err;
    if (!c.fixedText.empty()) {
      EXPECT_EQ(result.err, "arcdig: " + c.fixedText + locked + "\\" + c.member + "'\n");
    }
    EXPECT_EQ(readFile(locked + "/f.txt"), c.contents);
    struct stat info {};
    ASSERT_EQ(::stat((locked + "/f.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(slftest::listTree(locked), "f.txt\n");
    ::chmod(locked.c_str(), 0755);
  }
}

// An archive being updated is read while the new one is written, so it is
// never rewritten in place, not even where the folder takes no new file.
TEST(WritePath, UpdateInAReadOnlyFolderLeavesTheArchiveAlone) {
  std::vector<std::string> asUser;
  std::string packer = ARCPACK_BINARY;
  if (::geteuid() == 0) {
    if (!slftest::pathExists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to drop root's privileges";
    asUser = {"--reuid=65534", "--regid=65534", "--clear-groups", ARCPACK_BINARY};
    packer = "/usr/bin/setpriv";
  }
  slftest::TempDir dir;
  const std::string locked = dir / "locked";
  std::filesystem::create_directories(locked);
  std::filesystem::create_directories(dir / "tree");
  slftest::writeFile(dir / "tree/b.dat", "new");
  slftest::SlfWriter().add("a.dat", "old").writeTo(locked + "/game.slf");
  ::chmod((locked + "/game.slf").c_str(), 0666);
  if (!asUser.empty()) {
    ASSERT_EQ(::chown((locked + "/game.slf").c_str(), kNobody, kNobody), 0);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "tree").c_str(), 0755);
    ::chmod((dir / "tree/b.dat").c_str(), 0644);
  }
  ::chmod(locked.c_str(), 0555);
  const std::string before = readFile(locked + "/game.slf");
  std::vector<std::string> arguments = asUser;
  arguments.insert(arguments.end(), {"--update", locked + "/game.slf", dir / "tree"});
  const ProcessResult result = slftest::runProcess(packer, arguments);
  ::chmod(locked.c_str(), 0755);
  if (result.exitStatus == 126 || result.exitStatus == 127)
    GTEST_SKIP() << "the unprivileged user cannot run the tool here";
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "arcpack: Can't create archive '" + locked + "/game.slf'\n");
  EXPECT_EQ(readFile(locked + "/game.slf"), before);
  EXPECT_EQ(slftest::listTree(locked), "game.slf\n");
}

// An archive is never rewritten in place: where its folder takes no new
// file, --force reports that the archive cannot be created and the old one
// stays byte for byte, although the user may write the old file itself.
TEST(WritePath, ArchiveInAFolderThatTakesNoNewFileIsNeverRewritten) {
  slftest::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // What the unprivileged user runs is copied out of the build, which may lie
  // in a folder only root may enter.
  std::string program = ARCPACK_BINARY;
  std::string denyLibrary = ARCDIG_DENY_CALLS_LIBRARY;
  std::vector<std::string> asUser;
  if (::geteuid() == 0) {
    if (!slftest::pathExists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to drop root's privileges";
    std::filesystem::copy_file(ARCPACK_BINARY, dir / "arcpack");
    std::filesystem::copy_file(ARCDIG_DENY_CALLS_LIBRARY, dir / "deny_calls.so");
    ::chmod((dir / "arcpack").c_str(), 0755);
    ::chmod((dir / "deny_calls.so").c_str(), 0755);
    asUser = {"--reuid=65534", "--regid=65534", "--clear-groups", dir / "arcpack"};
    program = "/usr/bin/setpriv";
    denyLibrary = dir / "deny_calls.so";
  }
  std::filesystem::create_directory(dir / "tree");
  slftest::writeFile(dir / "tree/a.dat", "new member");
  const std::string locked = dir / "locked";
  std::filesystem::create_directory(locked);
  const std::string old = slftest::SlfWriter().add("old.dat", "the old archive's member").build();
  slftest::writeFile(locked + "/game.slf", old);
  ::chmod((locked + "/game.slf").c_str(), 0644);
  if (!asUser.empty()) {
    ASSERT_EQ(::chown((locked + "/game.slf").c_str(), kNobody, kNobody), 0);
  }
  ::chmod(locked.c_str(), 0555);

  for (const Staging& staging : {kUnnamedFile, kNamedTemporary}) {
    SCOPED_TRACE(staging.name);
    ProcessOptions options = optionsFor(staging);
    for (auto& variable : options.environment) {
      if (variable.first == "LD_PRELOAD") variable.second = denyLibrary;
    }
    std::vector<std::string> arguments = asUser;
    arguments.insert(arguments.end(), {"-f", locked + "/game.slf", dir / "tree"});
    const ProcessResult result = slftest::runProcess(program, arguments, options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "arcpack: Can't create archive '" + locked + "/game.slf'\n");
    EXPECT_TRUE(readFile(locked + "/game.slf") == old) << "the old archive changed";
    EXPECT_EQ(slftest::listTree(locked), "game.slf\n");
  }
  ::chmod(locked.c_str(), 0755);
}

// The preloaded library, told to make the read of the archive's byte at
// `offset` fail with EIO, as on a damaged disk.
ProcessOptions withDamagedByte(const std::string& archive, std::uint64_t offset) {
  ProcessOptions options;
  options.environment = {{"LD_PRELOAD", ARCDIG_DENY_CALLS_LIBRARY},
                         {"ARCDIG_TEST_EIO_FILE", archive},
                         {"ARCDIG_TEST_EIO_AT", std::to_string(offset)}};
  return options;
}

constexpr std::uint64_t kMemberStart = 532;  // the first member's data follows the header

// A damaged member is reported also when its file exists and is kept, and
// right after its name: the member is read before the output path is looked
// at. A large member is read through to its end before its file is kept.
TEST(WritePath, ReadErrorIsReportedEvenWhenTheExistingFileIsKept) {
  struct Case {
    const char* what;
    std::uint64_t size;
    std::uint64_t damagedAt;  // within the member
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"-n, a small member", 100, 10, {"-n"}},
      {"no terminal to ask, a small member", 100, 10, {}},
      {"-n, the end of a large member", 3 * kMiB, 3 * kMiB - 1, {"-n"}},
      {"no terminal to ask, the middle of a large member", 3 * kMiB, 2 * kMiB, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    slftest::TempDir dir;
    slftest::SlfWriter()
        .libraryName("lib.slf")
        .add("m.dat", std::string(static_cast<std::size_t>(c.size), 'n'))
        .add("after.dat", "x")
        .writeTo(dir / "a.slf");
    std::filesystem::create_directory(dir / "out");
    slftest::writeFile(dir / "out/m.dat", "the user's file");
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {dir / "a.slf", "*", "-d", dir / "out"});
    const ProcessResult result = runTool(arguments, withDamagedByte(dir / "a.slf", kMemberStart + c.damagedAt));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "m.dat");
    EXPECT_EQ(result.err, "arcdig: Error reading file 'lib.slf'\n");
    EXPECT_EQ(readFile(dir / "out/m.dat"), "the user's file");
    EXPECT_EQ(slftest::listTree(dir / "out"), "m.dat\n");
  }
}

// A folder that refuses new files (here the preloaded library refuses them,
// also to root) makes a replacement rewrite the old file in place. Only a
// regular file is rewritten, never through a link standing at its path; the
// member is whole before any old byte changes, so a read error leaves the
// old file as it was; set-user-ID and set-group-ID are gone first.
TEST(WritePath, InPlaceRewriteNeedsTheWholeMemberAndTheFileItself) {
  const std::string old = "the old contents of the user's file";
  std::string member(3 * kMiB, '\0');
  for (std::size_t i = 0; i < member.size(); ++i) member[i] = static_cast<char>((i * 7919) >> 5);
  struct Case {
    const char* what;
    std::uint64_t damagedAt;  // within the member; 0: no damage
    bool link;                // f.dat is a link to ../victim.dat
    mode_t mode;
    std::string error;  // the fixed text; "" for success
  };
  const std::vector<Case> cases = {
      {"replaced", 0, false, 0640, ""},
      {"a read error 2 MiB into the member", 2 * kMiB, false, 0640, "Error reading file '"},
      {"a link at the path", 0, true, 0640, "Can't open file '"},
      {"set-user-ID and set-group-ID", 0, false, 06755, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    slftest::TempDir dir;
    slftest::SlfWriter().libraryName("lib.slf").add("f.dat", member).writeTo(dir / "a.slf");
    const std::string locked = dir / "locked";
    std::filesystem::create_directory(locked);
    const std::string file = c.link ? dir / "victim.dat" : locked + "/f.dat";
    slftest::writeFile(file, old);
    if (c.link) std::filesystem::create_symlink("../victim.dat", locked + "/f.dat");
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    ProcessOptions options = withDamagedByte(dir / "a.slf", c.damagedAt == 0 ? UINT64_MAX : kMemberStart + c.damagedAt);
    options.environment.emplace_back("ARCDIG_TEST_LOCKED_DIR", locked);
    const ProcessResult result = runTool({"-o", dir / "a.slf", "*", "-d", locked}, options);
    const std::string shownPath = c.damagedAt != 0 ? "lib.slf" : locked + "\\f.dat";
    EXPECT_EQ(result.err, c.error.empty() ? "" : "arcdig: " + c.error + shownPath + "'\n");
    EXPECT_EQ(result.exitStatus, c.error.empty() ? 0 : 1);
    EXPECT_EQ(readFile(file), c.error.empty() ? member : old);
    EXPECT_EQ(std::filesystem::is_symlink(locked + "/f.dat"), c.link);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.error.empty() ? c.mode & 0777 : c.mode);
  }
}

// The tool as an unprivileged user runs it. As root, it runs as nobody
// through setpriv, from a copy in `dir`, which that user can reach whatever
// the permissions of the folder the tool was built in; otherwise as the user
// running the tests. Empty when there is no way to drop root's privileges.
std::vector<std::string> commandAsUnprivilegedUser(const slftest::TempDir& dir) {
  if (::geteuid() != 0) return {ARCDIG_BINARY};
  if (!slftest::pathExists("/usr/bin/setpriv")) return {};
  const std::string copy = dir / "arcdig";
  std::filesystem::copy_file(ARCDIG_BINARY, copy);
  ::chmod(copy.c_str(), 0755);
  ::chmod(dir.path().c_str(), 0755);
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy};
}

// A replacement goes ahead only where the user may write the old file: a
// read-only file stays, in a folder the user may write; and a link that
// whoever owns the folder planted at the path is never written through.
TEST(WritePath, UnprivilegedUserKeepsReadOnlyFilesAndNeverWritesThroughAPlantedLink) {
  struct Case {
    const char* what;
    bool link;  // out/f.txt is a link to ../victim/f.txt in a folder the user cannot write
  };
  for (const Case& c : {Case{"a read-only file", false}, Case{"a link planted at the path", true}}) {
    SCOPED_TRACE(c.what);
    slftest::TempDir dir;
    const std::vector<std::string> command = commandAsUnprivilegedUser(dir);
    if (command.empty()) GTEST_SKIP() << "no setpriv to drop root's privileges";
    slftest::SlfWriter().add("f.txt", "the archive's bytes").writeTo(dir / "a.slf");
    ::chmod((dir / "a.slf").c_str(), 0644);
    const std::string out = dir / "out";
    std::filesystem::create_directories(dir / "victim");
    std::filesystem::create_directory(out);
    const std::string file = c.link ? dir / "victim/f.txt" : out + "/f.txt";
    slftest::writeFile(file, "the user's file");
    if (c.link) std::filesystem::create_symlink("../victim/f.txt", out + "/f.txt");
    ::chmod(file.c_str(), c.link ? 0644 : 0444);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
      if (!c.link) {
        ASSERT_EQ(::chown(out.c_str(), kNobody, kNobody), 0);
      }
    }
    if (c.link) ::chmod(out.c_str(), 0555);
    std::vector<std::string> arguments(command.begin() + 1, command.end());
    arguments.insert(arguments.end(), {"-o", dir / "a.slf", "*", "-d", out});
    const ProcessResult result = slftest::runProcess(command.front(), arguments);
    ::chmod(out.c_str(), 0755);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.err, "arcdig: Can't open file '" + out + "\\f.txt'\n");
    EXPECT_EQ(readFile(file), "the user's file");
    EXPECT_EQ(std::filesystem::is_symlink(out + "/f.txt"), c.link);
    if (::geteuid() == 0 && !c.link) {  // root may replace a read-only file, as it may write any file
      EXPECT_EQ(runTool({"-o", dir / "a.slf", "*", "-d", out}).exitStatus, 0);
      EXPECT_EQ(readFile(file), "the archive's bytes");
    }
  }
}

// Standard output that cannot be written (a full disk) is a failure: reported
// once, in each program's own words, with status 1.
TEST(StandardOutput, FullDiskIsReportedOnceAndFailsTheRun) {
  slftest::TempDir dir;
  slftest::SlfWriter many;
  for (int i = 0; i < 20000; ++i) many.add("tiles\\" + std::to_string(i) + ".sti", "");
  many.writeTo(dir / "a.slf");
  ProcessOptions full;
  full.standardOutputFile = "/dev/full";
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<Case> cases = {
      {ARCDIG_BINARY, {"-l", dir / "a.slf", "*"}, "arcdig: Error writing standard output\n"},
      {ARCDIG_BINARY, {"-l", dir / "a.slf", "tiles\\1.sti"}, "arcdig: Error writing standard output\n"},
      {ARCDIG_BINARY, {"-h"}, "arcdig: Error writing standard output\n"},
      {ARCDIG_BINARY, {dir / "a.slf", "tiles\\1?.sti", "-d", dir / "out"}, "arcdig: Error writing standard output\n"},
      {ARCPACK_BINARY,
       {"--check", ARCDIG_SOURCE_DIR "/examples/tilesets.slf"},
       "arcpack: Error writing standard output\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const ProcessResult result = slftest::runProcess(c.program, c.arguments, full);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_EQ(readFile(dir / "out/tiles/19.sti"), "");  // the extraction itself went on
}

}  // namespace
