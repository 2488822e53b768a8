// The system's own platform layer, where its behaviour is the same on every
// system: names beside a path, and the lock that keeps two runs from
// replacing one file at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/platform.h"
#include "platform/temporary_names.h"
#include "support/temp_dir.h"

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

}  // namespace
