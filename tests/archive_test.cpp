/*
 * Tests loading an SLF archive: its header and directory, the output directory it keeps, and the
 * messages of failed loads. Most cases build the archive bytes with SlfWriter and serve them from
 * a FakeFileSystem passed to the SLFArchive constructor. Two write a real file or folder in a
 * TempDir and use the constructor without a file system. loadError and storedNames turn an outcome
 * and a directory into strings, so each check is one equality.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "slf/archive.h"
#include "support/fake_platform.h"
#include "support/slf_writer.h"
#include "support/temp_dir.h"

namespace {

using slftest::FakeFileSystem;
using slftest::SlfWriter;

// Loads with flags 0 and an empty output directory. "(loaded)" stands for a constructor that threw
// nothing, so a test that expects an error fails with a readable value when the load succeeds.
std::string loadError(FakeFileSystem& fileSystem, const char* path) {
  try {
    slf::SLFArchive archive(path, 0, "", fileSystem);
  } catch (const slf::SLFError& error) {
    return error.message;
  }
  return "(loaded)";
}

std::vector<std::string> storedNames(const slf::SLFArchive& archive) {
  std::vector<std::string> names;
  for (const slf::SLFEntry& entry : archive.entries) names.emplace_back(slf::fieldText(entry.name));
  return names;
}

TEST(ArchiveLoading, ReadsHeaderAndDirectoryInStoredOrder) {
  FakeFileSystem fileSystem;
  fileSystem.addFile("data\\a.slf", SlfWriter()
                                         .libraryName("Tilesets.slf")
                                         .basePath("tilesets\\")
                                         .add("0\\a.sti", "hello")
                                         .add("same.dat", "x")
                                         .add("same.dat", "yz")
                                         .build());
  slf::SLFArchive archive("data\\a.slf", slf::JunkPaths, "", fileSystem);
  EXPECT_EQ(archive.flags, slf::JunkPaths);
  EXPECT_EQ(archive.archivePath, "data\\a.slf");
  EXPECT_EQ(slf::fieldText(archive.header.libraryName), "Tilesets.slf");
  EXPECT_EQ(slf::fieldText(archive.header.basePath), "tilesets\\");
  EXPECT_EQ(archive.header.entryCount, 3);
  // Both same.dat entries stay, in the order they were added; duplicate names are not merged.
  EXPECT_EQ(storedNames(archive), (std::vector<std::string>{"0\\a.sti", "same.dat", "same.dat"}));
  EXPECT_EQ(archive.entries.front().offset, 532);
  EXPECT_EQ(archive.entries.front().length, 5);
  // Data follows the stored order with no gap: the last entry starts at 538, which is 532 plus the
  // 5 bytes of "hello" plus the 1 byte of "x".
  EXPECT_EQ(archive.entries.back().offset, 538);
}

TEST(ArchiveLoading, NormalisesTheOutputDirectory) {
  struct Case {
    const char* given;
    const char* kept;
  };
  // A backslash is appended unless the path already ends with one. A forward slash does not count,
  // so out/ still gains a backslash. An empty path stays empty, and a path ending in two
  // backslashes is kept as given.
  const Case cases[] = {{"", ""},           {"out", "out\\"}, {"out\\", "out\\"},
                        {"out/", "out/\\"}, {"C:", "C:\\"},   {"a\\\\", "a\\\\"}};
  FakeFileSystem fileSystem;
  fileSystem.addFile("a.slf", SlfWriter().build());
  for (const Case& c : cases) {
    slf::SLFArchive archive("a.slf", 0, c.given, fileSystem);
    EXPECT_EQ(archive.exdir, c.kept) << "given '" << c.given << "'";
  }
}

TEST(ArchiveLoading, FailuresQuoteThePathAsTyped) {
  FakeFileSystem fileSystem;
  EXPECT_EQ(loadError(fileSystem, "Missing\\A.slf"), "Can't open file 'Missing\\A.slf'");
  EXPECT_EQ(loadError(fileSystem, ""), "Can't open file ''");

  fileSystem.addFile("broken.slf", SlfWriter().add("a", "b").build());
  // With failRead the file still opens but its read fails, which gives "Error reading" instead of
  // "Can't open".
  fileSystem.failRead = true;
  EXPECT_EQ(loadError(fileSystem, "broken.slf"), "Error reading file 'broken.slf'");
}

TEST(ArchiveLoading, DirectoryOnDiskCannotBeOpened) {
  slftest::TempDir dir;
  const std::string path = dir / "folder.slf";
  std::filesystem::create_directory(path);
  try {
    // A folder on disk is reported like a missing file, with the same message quoting the path.
    slf::SLFArchive archive(path.c_str(), 0, "");
    FAIL() << "a directory was opened as an archive";
  } catch (const slf::SLFError& error) {
    EXPECT_EQ(error.message, "Can't open file '" + path + "'");
  }
}

TEST(ArchiveLoading, LargeDirectoryOnDiskLoadsWhole) {
  slftest::TempDir dir;
  SlfWriter writer;
  // Ten thousand empty members make a large directory; checking the last name shows every entry
  // was read.
  for (int i = 0; i < 10000; ++i) writer.add("dir\\file" + std::to_string(i), "");
  writer.writeTo(dir / "big.slf");
  slf::SLFArchive archive((dir / "big.slf").c_str(), 0, "");
  ASSERT_EQ(archive.entries.size(), 10000u);
  EXPECT_EQ(slf::fieldText(archive.entries.back().name), "dir\\file9999");
}

TEST(FieldText, UnterminatedFieldsAreTakenWhole) {
  const std::string longName(256, 'n');
  slftest::Member member;
  member.name = longName;
  FakeFileSystem fileSystem;
  // The library name, the base path and the member's name are each 256 characters long, and
  // fieldText gives each one back whole.
  fileSystem.addFile("a.slf",
                     SlfWriter().libraryName(std::string(256, 'L')).basePath(std::string(256, 'B')).add(member).build());
  slf::SLFArchive archive("a.slf", 0, "", fileSystem);
  EXPECT_EQ(slf::fieldText(archive.header.libraryName), std::string(256, 'L'));
  EXPECT_EQ(slf::fieldText(archive.header.basePath), std::string(256, 'B'));
  EXPECT_EQ(slf::fieldText(archive.entries.front().name), longName);
}

}  // namespace
