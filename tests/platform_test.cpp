// The system's own platform layer, where its behaviour is the same on every
// system: names beside a path, and the lock that keeps two runs from
// replacing one file at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "platform/temporary_names.h"
#include "support/temp_dir.h"

#ifdef __linux__
#include "platform/posix_extras.h"
#endif

namespace {

TEST(TemporaryNames, DirectoryOfIsAPrefixForNamesBesideThePath) {
  const struct {
    const char* path;
    const char* directory;
  } cases[] = {
      {"a.slf", ""},           {"out/a.slf", "out/"},   {"/a.slf", "/"},
      {"C:\\x\\a.slf", "C:\\x\\"}, {"C:a.slf", "C:"}, {"x\\y/a.slf", "x\\y/"},
      {"1:a.slf", ""},         {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::directoryOf(c.path), c.directory);
  }
}

TEST(TemporaryNames, EveryNameIsFreshAndBesideThePath) {
  const std::string first = platform::temporaryNameBeside("out/a.slf", 42);
  const std::string second = platform::temporaryNameBeside("out/b.slf", 42);
  EXPECT_EQ(first.rfind("out/.arcdig-42-", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
  EXPECT_NE(first.substr(4), second.substr(4));
}

// Another run's lock is met at once, not waited for; once it is released,
// the file can be locked again. The lock is a file beside the archive, gone
// once released; one left behind (by a killed run) does not block.
TEST(FileLock, SecondLockOfOneFileIsRefusedUntilTheFirstIsReleased) {
  slftest::TempDir dir;
  slftest::writeFile(dir / "a.slf", "archive");
  platform::FileSystem& fileSystem = platform::systemFileSystem();
  platform::LockResult first = fileSystem.lockFile(dir / "a.slf");
  ASSERT_EQ(first.outcome, platform::LockOutcome::Locked);
#ifndef _WIN32
  EXPECT_EQ(first.lockPath, dir / ".a.slf.arcpack-lock");
  struct stat info {};
  ASSERT_EQ(::stat(first.lockPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "only its owner may open it to hold it";
#endif
  EXPECT_EQ(fileSystem.lockFile(dir / "a.slf").outcome, platform::LockOutcome::Held);
  first.lock.reset();
  EXPECT_EQ(slftest::listTree(dir.path()), "a.slf\n") << "no lock file is left behind";
  EXPECT_EQ(fileSystem.lockFile(dir / "a.slf").outcome, platform::LockOutcome::Locked);
  EXPECT_EQ(fileSystem.lockFile(dir / "missing.slf").outcome, platform::LockOutcome::Locked);
#ifndef _WIN32
  slftest::writeFile(dir / ".a.slf.arcpack-lock", "");
  EXPECT_EQ(fileSystem.lockFile(dir / "a.slf").outcome, platform::LockOutcome::Locked) << "a stale lock file";
#endif
}

// Files read ahead come back in the order given, each exactly as it was
// read, or as nothing where it was not what it was given as (the caller then
// reads it itself, as it does a file it reached before the readers did).
// More bytes than the readers may hold at once go through, so they must
// wait for the caller and be woken again.
TEST(ReadAhead, GivesEachFileAsReadOrNothingWhereItIsNotAsGiven) {
  slftest::TempDir dir;
  platform::FileSystem& fileSystem = platform::systemFileSystem();
  std::vector<platform::FileToRead> files;
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < 90; ++i) {
    std::string bytes(i % 3 == 0 ? 200000 + i : 1000 + i, static_cast<char>('a' + i % 26));
    bytes[0] = static_cast<char>(i);
    slftest::writeFile(dir / ("f" + std::to_string(i)), bytes);
    files.push_back({dir / ("f" + std::to_string(i)), bytes.size()});
    contents.push_back(bytes);
  }
  files[4].size += 1;                    // the file is shorter than expected
  files[7].size -= 1;                    // longer
  files[9].path = dir / "missing";       // gone
  files[11].path = dir.path();           // a folder
  files[12].size = 0;                    // an empty file expected, holding bytes
  slftest::writeFile(dir / "empty", "");
  files[13] = {dir / "empty", 0};
  contents[13].clear();
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  files[14] = {dir / "pipe", 10};
#endif
  // Taken after the readers got ahead, and at once: then the caller meets
  // files a reader is reading, and reads the ones after them itself.
  for (const bool waitFirst : {true, false}) {
    SCOPED_TRACE(waitFirst ? "taken after a while" : "taken at once");
    const std::unique_ptr<platform::ReadAhead> ahead = fileSystem.readAhead(files);
#ifdef _WIN32
    ASSERT_EQ(ahead, nullptr) << "Windows reads nothing ahead";
    return;
#endif
    ASSERT_NE(ahead, nullptr);
    if (waitFirst) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::size_t> refused{4, 7, 9, 11, 12, 14};
    std::size_t given = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i == 20) i = 25;  // files the caller does not take are dropped
      std::vector<unsigned char> into(files[i].size + 1, 0xEE);
      const std::optional<platform::FileInfo> read = ahead->take(i, into.data());
      if (std::find(refused.begin(), refused.end(), i) != refused.end()) {
        EXPECT_FALSE(read) << "file " << i;
        continue;
      }
      if (!read) {  // the caller was there first, and reads it as a caller would
        EXPECT_EQ(slftest::readFile(files[i].path), contents[i]) << "file " << i;
        continue;
      }
      ++given;
      EXPECT_EQ(read->kind, platform::PathKind::RegularFile);
      EXPECT_EQ(read->size, contents[i].size()) << "file " << i;
      EXPECT_EQ(std::string(into.begin(), into.end() - 1), contents[i]) << "file " << i;
      EXPECT_EQ(into.back(), 0xEE) << "nothing is written past the file's bytes";
    }
    if (waitFirst) {
      EXPECT_GT(given, 0u) << "nothing was read ahead";
    }
    std::vector<unsigned char> into(10);
    EXPECT_FALSE(ahead->take(30, into.data())) << "a file already passed";
    EXPECT_FALSE(ahead->take(files.size(), into.data())) << "past the list";
  }
}

// Folders listed ahead give what listDirectory gives, each its own listing
// whether the thread or the caller (while waiting for the thread) listed
// it and whichever finished first; one that cannot be listed is left to the
// caller, who then meets the error itself.
TEST(ListAhead, GivesWhatListingGivesOrLeavesTheFolderToTheCaller) {
  slftest::TempDir dir;
  platform::FileSystem& fileSystem = platform::systemFileSystem();
  std::unique_ptr<platform::ListAhead> ahead = fileSystem.listAhead();
#ifdef _WIN32
  ASSERT_EQ(ahead, nullptr) << "Windows lists nothing ahead";
  return;
#endif
  ASSERT_NE(ahead, nullptr);
  // Folders of different sizes, so that listings differ and take a while.
  constexpr int kFolders = 30;
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string path = dir / ("d" + std::to_string(folder));
    if (folder != 5) {
      ASSERT_TRUE(fileSystem.createDirectory(path));
      for (int file = 0; file < folder * 4; ++file) slftest::writeFile(path + "/f" + std::to_string(file), "x");
    }
    ahead->add(path);
  }
  for (std::size_t folder = 0; folder < kFolders; ++folder) {
    const std::string path = dir / ("d" + std::to_string(folder));
    std::vector<platform::DirectoryEntry> listed;
    const bool taken = ahead->take(folder, listed);
    if (folder == 5) {
      EXPECT_FALSE(taken) << "a folder that is not there";
      continue;
    }
    if (!taken) continue;  // the caller came first: it lists the folder itself
    std::vector<platform::DirectoryEntry> expected;
    ASSERT_TRUE(fileSystem.listDirectory(path, expected));
    ASSERT_EQ(listed.size(), expected.size()) << path;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].name, expected[i].name);
      EXPECT_EQ(listed[i].info.size, expected[i].info.size);
      EXPECT_EQ(listed[i].info.identity, expected[i].info.identity);
    }
  }
}

#ifdef __linux__
// The umask is read as it is, and reading leaves it as it was.
TEST(Umask, IsReadWithoutBeingChanged) {
  const mode_t before = ::umask(0);
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0777}}) {
    ::umask(mask);
    EXPECT_EQ(platform::posix_extras::readUmask(), static_cast<int>(mask));
    EXPECT_EQ(::umask(mask), mask) << "the umask was changed";
  }
  ::umask(before);
}
#endif

// Many files written into one folder, then into another and back: each
// appears complete, under its name, with the mode a new file gets, and
// nothing else appears (the unnamed files made ahead leave no trace).
TEST(OutputFiles, ManyNewFilesInTurnsOfFoldersAppearWholeAndAlone) {
  slftest::TempDir dir;
  platform::FileSystem& fileSystem = platform::systemFileSystem();
  ASSERT_TRUE(fileSystem.createDirectory(dir / "a"));
  ASSERT_TRUE(fileSystem.createDirectory(dir / "b"));
  std::vector<std::string> expected{"a/", "b/"};
#ifdef __linux__
  // Read, never set and set back: the thread making files ahead would make
  // one with the mode of the moment in between.
  const int mask = platform::posix_extras::readUmask();
  ASSERT_GE(mask, 0);
#endif
  for (const char* folder : {"a", "b", "a"}) {
    for (int i = 0; i < 40; ++i) {
      const std::string name = std::string(folder) + "/" + std::to_string(expected.size()) + ".dat";
      const std::string bytes = name + " bytes";
      auto output = fileSystem.createOutputFile(dir / name, platform::Placement::NewFile, bytes.size(),
                                                platform::InPlaceRewrite::Never);
      ASSERT_NE(output, nullptr) << name;
      ASSERT_TRUE(output->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
      ASSERT_EQ(output->commit(), platform::CommitStatus::Done) << name;
      EXPECT_EQ(slftest::readFile(dir / name), bytes);
#ifdef __linux__
      struct stat info {};
      ASSERT_EQ(::stat((dir / name).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0666u & ~static_cast<mode_t>(mask)) << name;
#endif
      expected.push_back(name);
    }
  }
  std::sort(expected.begin(), expected.end());
  std::string expectedTree;
  for (const std::string& name : expected) expectedTree += name + "\n";
  EXPECT_EQ(slftest::listTree(dir.path()), expectedTree);
}

}  // namespace
