// arcpack and arcdig run as built, on a real folder: what one packs the other
// extracts byte for byte; the same tree gives the same bytes; the archive is
// never packed into itself; --check and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/example_archives.h"
#include "support/slf_writer.h"
#include "support/sti_writer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using slftest::consoleText;
using slftest::readFile;
using slftest::runPacker;
using slftest::runTool;
using slftest::writeFile;

std::string allByteValues(std::size_t repeat) {
  std::string bytes;
  for (std::size_t r = 0; r < repeat; ++r) {
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  }
  return bytes;
}

// Bytes from a fixed-seed generator: the same on every run.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Every file below `root`, relative path and contents, in path order.
std::vector<std::pair<std::string, std::string>> filesBelow(const std::string& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    files.emplace_back(fs::relative(item.path(), root).generic_string(), readFile(item.path().string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

slftest::ProcessOptions withEpoch(const std::string& value, const std::string& workingDirectory = "") {
  slftest::ProcessOptions options;
  options.environment.emplace_back("SOURCE_DATE_EPOCH", value);
  options.workingDirectory = workingDirectory;
  return options;
}

class PackRoundTrip : public ::testing::Test {
 protected:
  // Nested folders, mixed case, empty and binary files, and one file larger
  // than a copy piece.
  void makeTree(const std::string& root) {
    fs::create_directories(root + "/Maps/Level1");
    fs::create_directories(root + "/maps2/deeper/still");
    writeFile(root + "/Maps/Level1/A.DAT", allByteValues(4));
    writeFile(root + "/Maps/Level1/b.dat", noise(1300 * 1024, 1));
    writeFile(root + "/maps2/deeper/still/Empty.bin", "");
    writeFile(root + "/README.txt", "read me\r\n");
    writeFile(root + "/_first", "underscore");
    writeFile(root + "/zz.bin", std::string("\0\xFF\0", 3));
  }
  slftest::TempDir dir;
};

TEST_F(PackRoundTrip, ArcdigExtractsWhatArcpackPackedByteForByte) {
  makeTree(dir / "tree");
  slftest::ProcessResult packed = runPacker({"-v", dir / "game.slf", dir / "tree"});
  ASSERT_EQ(packed.exitStatus, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  // Lookup order: '_' (0x5F) before 'M' counted as 'm' (0x6D), and "maps2"
  // before "Maps\" because '2' (0x32) is less than '\' (0x5C).
  const std::string order =
      "_first\nmaps2\\deeper\\still\\Empty.bin\nMaps\\Level1\\A.DAT\nMaps\\Level1\\b.dat\nREADME.txt\nzz.bin\n";
  EXPECT_EQ(packed.out, consoleText(order + "6 files, 1334458 bytes written to '" + (dir / "game.slf") + "'\n"));

  const slftest::ProcessResult extracted = runTool({"-n", dir / "game.slf", "*", "-d", dir / "out"});
  ASSERT_EQ(extracted.exitStatus, 0) << extracted.err;
  EXPECT_EQ(extracted.out, consoleText(order));
  EXPECT_EQ(filesBelow(dir / "out"), filesBelow(dir / "tree"));

  const slftest::ProcessResult checked = runPacker({"-v", "--strict", "--check", dir / "game.slf"});
  EXPECT_EQ(checked.exitStatus, 0);
  EXPECT_EQ(checked.out, consoleText("6 entries, no problems found\n"));

  // The base path is the folder's name: without -d, arcdig puts the files
  // back into a folder of that name.
  fs::create_directory(dir / "back");
  slftest::ProcessOptions inBack;
  inBack.workingDirectory = dir / "back";
  ASSERT_EQ(runTool({dir / "game.slf", "*"}, inBack).exitStatus, 0);
  EXPECT_EQ(filesBelow(dir / "back/tree"), filesBelow(dir / "tree"));
}

// A name outside printable ASCII is refused, named, and nothing is written:
// the loaders and arcdig on Windows would read its bytes as other letters.
TEST_F(PackRoundTrip, NameBytesOutsidePrintableAsciiAreRefused) {
  const std::string name = "caf\xE9.txt";  // an e with an acute accent in the ANSI code page
  fs::create_directory(dir / "tree");
  writeFile(dir / ("tree/" + name), "coffee");
  writeFile(dir / "tree/plain.txt", "tea");
  const slftest::ProcessResult packed = runPacker({dir / "game.slf", dir / "tree"});
  EXPECT_EQ(packed.exitStatus, 1);
  EXPECT_EQ(packed.out, "");
  EXPECT_EQ(packed.err.rfind(consoleText("arcpack: '" + name +
                                         "': error: name holds a byte outside printable ASCII: the loaders and "
                                         "arcdig on Windows read other bytes differently\n"),
                             0),
            0u)
      << packed.err;
  const std::string last = consoleText("arcpack: Not game-ready, archive not written '" + (dir / "game.slf") + "'\n");
  ASSERT_GE(packed.err.size(), last.size());
  EXPECT_EQ(packed.err.substr(packed.err.size() - last.size()), last);
  EXPECT_FALSE(fs::exists(dir / "game.slf"));
}

TEST_F(PackRoundTrip, SameTreeGivesTheSameBytesUnderSourceDateEpoch) {
  makeTree(dir / "one");
  // The same files made in the opposite order, with other times.
  fs::create_directories(dir / "two/maps2/deeper/still");
  fs::create_directories(dir / "two/Maps/Level1");
  const auto files = filesBelow(dir / "one");
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    const std::string path = dir / ("two/" + file->first);
    writeFile(path, file->second);
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(24 * 400));
  }

  for (const std::string name : {"one", "two"}) {
    const std::vector<std::string> names{"-n", "game.slf", "-b", "maps"};
    std::vector<std::string> arguments = names;
    arguments.insert(arguments.end(), {name + ".slf", name});
    ASSERT_EQ(runPacker(arguments, withEpoch("1005393600", dir.path())).exitStatus, 0);
    arguments = names;
    arguments.insert(arguments.end(), {name + "-own.slf", name});
    ASSERT_EQ(runPacker(arguments, withEpoch("", dir.path())).exitStatus, 0);
  }
  EXPECT_EQ(readFile(dir / "one.slf"), readFile(dir / "two.slf"));
  EXPECT_NE(readFile(dir / "one-own.slf"), readFile(dir / "two-own.slf"));
}

// Every file below `root` gets a modification time `shift` away from its own.
void shiftTimes(const std::string& root, std::chrono::hours shift) {
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) fs::last_write_time(item.path(), fs::last_write_time(item.path()) + shift);
  }
}

// The record lines of arcpack --info, without the header lines.
std::vector<std::string> recordLines(const std::string& archive) {
  const slftest::ProcessResult info = runPacker({"--info", archive});
  std::vector<std::string> lines;
  std::string line;
  for (char c : info.out) {
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (!lines.empty() || line.rfind("state\t", 0) == 0) lines.push_back(line);
    line.clear();
  }
  return lines;
}

// An archive laid out as arcpack lays it out, extracted by arcdig and packed
// again with --like, comes back byte for byte, whatever times the extracted
// files got: every example archive, and one that arcpack wrote.
TEST_F(PackRoundTrip, LikeRepacksAnUnchangedArchiveByteForByte) {
  makeTree(dir / "tree");
  ASSERT_EQ(runPacker({"-b", "made", dir / "made.slf", dir / "tree"}, withEpoch("")).exitStatus, 0);
  std::vector<std::string> archives = {dir / "made.slf"};
  for (const slftest::ExampleArchive& example : slftest::exampleArchives()) {
    archives.push_back(ARCDIG_SOURCE_DIR "/examples/" + example.fileName);
  }
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    fs::remove_all(dir / "out");
    ASSERT_EQ(runTool({"-o", archive, "*", "-d", dir / "out"}).exitStatus, 0);
    shiftTimes(dir / "out", std::chrono::hours(-24 * 400));
    for (const std::string epoch : {"", "1005393600"}) {
      const slftest::ProcessResult repacked =
          runPacker({"-f", "--like", archive, dir / "again.slf", dir / "out"}, withEpoch(epoch));
      ASSERT_EQ(repacked.exitStatus, 0) << repacked.err;
      EXPECT_TRUE(readFile(dir / "again.slf") == readFile(archive)) << "SOURCE_DATE_EPOCH=" << epoch;
    }
  }

  // One file changed: only its data and record differ, and the offsets after it move.
  fs::remove_all(dir / "out");
  ASSERT_EQ(runTool({"-o", dir / "made.slf", "*", "-d", dir / "out"}).exitStatus, 0);
  writeFile(dir / "out/Maps/Level1/A.DAT", "changed");
  ASSERT_EQ(runPacker({"-f", "--like", dir / "made.slf", dir / "again.slf", dir / "out"}).exitStatus, 0);
  const std::string before = readFile(dir / "made.slf");
  const std::string after = readFile(dir / "again.slf");
  const std::vector<std::string> oldRecords = recordLines(dir / "made.slf");
  const std::vector<std::string> newRecords = recordLines(dir / "again.slf");
  ASSERT_EQ(newRecords.size(), oldRecords.size());
  const auto fields = [](const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
      parts.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    parts.push_back(line.substr(start));
    return parts;
  };
  bool moved = false;
  for (std::size_t i = 1; i < oldRecords.size(); ++i) {
    const std::vector<std::string> was = fields(oldRecords[i]);
    const std::vector<std::string> is = fields(newRecords[i]);
    SCOPED_TRACE(is[4]);
    ASSERT_EQ(is.size(), 5u);
    EXPECT_EQ(is[4], was[4]);
    EXPECT_EQ(is[1] == was[1], is[4] != "Maps\\Level1\\A.DAT");  // the time
    EXPECT_EQ(is[3] == was[3], is[4] != "Maps\\Level1\\A.DAT");  // the length
    EXPECT_EQ(is[2] == was[2], !moved);                             // the offset
    moved = moved || is[4] == "Maps\\Level1\\A.DAT";
  }
  EXPECT_TRUE(moved);
  const std::size_t changedAt = std::stoul(fields(newRecords[3])[2]);
  EXPECT_EQ(fields(newRecords[3])[4], "Maps\\Level1\\A.DAT");
  EXPECT_TRUE(after.substr(0, changedAt) == before.substr(0, changedAt));
}

// --update of one file: the archive as a full pack of the updated tree would
// be, apart from the times the kept members keep.
TEST_F(PackRoundTrip, UpdateGivesWhatARepackWithLikeGives) {
  makeTree(dir / "tree");
  ASSERT_EQ(runPacker({"-b", "made", dir / "made.slf", dir / "tree"}, withEpoch("")).exitStatus, 0);
  fs::copy_file(dir / "made.slf", dir / "updated.slf");
  fs::create_directories(dir / "change/Maps/Level1");
  writeFile(dir / "change/Maps/Level1/a.dat", "replaced, and in another letter case");
  writeFile(dir / "change/added.txt", "added");
  const slftest::ProcessResult updated = runPacker({"-v", "--update", dir / "updated.slf", dir / "change"});
  ASSERT_EQ(updated.exitStatus, 0) << updated.err;
  const std::string size = std::to_string(fs::file_size(dir / "updated.slf"));
  EXPECT_EQ(updated.out, consoleText("added added.txt\nreplaced Maps\\Level1\\a.dat\n"
                                     "1 added, 1 replaced, 0 unchanged; 7 files, " +
                                     size + " bytes written to '" + (dir / "updated.slf") + "'\n"));

  fs::remove(dir / "tree/Maps/Level1/A.DAT");
  fs::copy_file(dir / "change/Maps/Level1/a.dat", dir / "tree/Maps/Level1/a.dat");
  fs::copy_file(dir / "change/added.txt", dir / "tree/added.txt");
  shiftTimes(dir / "tree", std::chrono::hours(48));
  ASSERT_EQ(runPacker({"--like", dir / "updated.slf", dir / "repacked.slf", dir / "tree"}).exitStatus, 0);
  EXPECT_TRUE(readFile(dir / "repacked.slf") == readFile(dir / "updated.slf"));
  EXPECT_EQ(runPacker({"--check", dir / "updated.slf"}).exitStatus, 0);
}

// A folder given alone goes into FOLDER.slf in its parent folder, however it
// is named and wherever arcpack runs from; an archive there is kept.
TEST_F(PackRoundTrip, AFolderAloneIsPackedBesideItself) {
  makeTree(dir / "mods/tree");
  slftest::ProcessOptions above;
  above.workingDirectory = dir.path();
  slftest::ProcessOptions inside;
  inside.workingDirectory = dir / "mods/tree";
  for (const auto& [folder, options] : {std::make_pair(std::string("mods/tree/"), above),
                                        std::make_pair(std::string("."), inside),
                                        std::make_pair(dir / "mods/tree", inside)}) {
    SCOPED_TRACE(folder);
    const slftest::ProcessResult packed = runPacker({folder}, options);
    ASSERT_EQ(packed.exitStatus, 0) << packed.err;
    const std::string archive = readFile(dir / "mods/tree.slf");
    EXPECT_EQ(archive.substr(256, 6), std::string("tree\\\0", 6));
    EXPECT_EQ(runTool({"-l", dir / "mods/tree.slf", "maps\\level1\\a.dat"}).out,
              consoleText("Maps\\Level1\\A.DAT   1024 bytes\n"));

    const slftest::ProcessResult again = runPacker({folder}, options);
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_NE(again.err.find("Archive already exists '"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(dir / "mods/tree.slf"), archive);
    fs::remove(dir / "mods/tree.slf");
  }
}

// An archive given alone (dropped on the program, say) is shown as --info
// shows it and then checked, with the check's status; with anything more on
// the command line it is ARCHIVE waiting for its FOLDER.
TEST_F(PackRoundTrip, AnArchiveAloneIsShownAndChecked) {
  slftest::SlfWriter().libraryName("good.slf").basePath("good\\").add("a.dat", "A").writeTo(dir / "good.SLF");
  slftest::SlfWriter().libraryName("bad.slf").basePath("bad\\").add("b.dat", "B").add("a.dat", "A").writeTo(
      dir / "bad.slf");
  for (const auto& [archive, status] : {std::make_pair(dir / "good.SLF", 0), std::make_pair(dir / "bad.slf", 1)}) {
    SCOPED_TRACE(archive);
    const slftest::ProcessResult shown = runPacker({archive});
    EXPECT_EQ(shown.exitStatus, status) << shown.err;
    const slftest::ProcessResult info = runPacker({"--info", archive});
    const slftest::ProcessResult check = runPacker({"--check", archive});
    ASSERT_EQ(check.exitStatus, status);
    EXPECT_EQ(shown.out, info.out + consoleText("\n") + check.out);
    EXPECT_EQ(shown.err, check.err);
  }
  const slftest::ProcessResult more = runPacker({"-v", dir / "good.SLF"});
  EXPECT_EQ(more.exitStatus, 1);
  EXPECT_EQ(more.err.rfind("arcpack: missing FOLDER after '", 0), 0u) << more.err;
}

TEST_F(PackRoundTrip, ArchiveInsideTheFolderIsNotPackedIntoItself) {
  makeTree(dir / "tree");
  slftest::ProcessOptions inside;
  inside.workingDirectory = dir / "tree";
  ASSERT_EQ(runPacker({"self.slf", "."}, inside).exitStatus, 0);
  const std::string first = readFile(dir / "tree/self.slf");
  // "." is named after the folder it stands for.
  EXPECT_EQ(first.substr(256, 6), std::string("tree\\\0", 6));
  // Replacing it: the old archive is in the folder now, and stays out.
  const slftest::ProcessResult again = runPacker({"-fv", "self.slf", "."}, withEpoch("", dir / "tree"));
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(("\n" + again.out).find("\nself.slf\n"), std::string::npos) << again.out;
  EXPECT_EQ(readFile(dir / "tree/self.slf").size(), first.size());
  EXPECT_EQ(runTool({"-l", dir / "tree/self.slf", "self.slf"}).out, "");
}

TEST_F(PackRoundTrip, CheckStatusAndReport) {
  slftest::SlfWriter()
      .details(slftest::headerDetails(2, 0xFFFF, 0x0200, 0))
      .add("b.dat", "B")
      .add("a.dat", "A")
      .writeTo(dir / "unsorted.slf");
  slftest::ProcessResult result = runPacker({"--check=" + (dir / "unsorted.slf")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, consoleText("'a.dat': error: the original game cannot find it: the records in use are out "
                                    "of lookup order, and its binary search misses this one\n"
                                    "2 entries, 1 error found\n"));

  writeFile(dir / "tiny.slf", "not an archive");
  result = runPacker({"--check", dir / "tiny.slf"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, consoleText("arcpack: Unexpected end of file in '" + (dir / "tiny.slf") + "'\n"));
}

// --check decodes every picture in use (a name ending in .sti, any letter
// case) as the game's loader would read it, and reports one it cannot read
// as an error, in its place among the record's findings; other files, and
// records not in use, are not read as pictures.
TEST_F(PackRoundTrip, CheckReportsPicturesTheGameCannotLoad) {
  const std::string good = stitest::sampleSti8();
  slftest::Member skipped{"old.sti", "my own fox", false, 0, false, 0, slftest::entryDetails(0xFF, 0)};
  slftest::SlfWriter()
      .details(slftest::headerDetails(6, 0xFFFF, 0x0200, 0))
      .add("cut.sti", good.substr(0, good.size() - 20))
      .add("FOX.STI", "my own fox")
      .add("good.sti", good)
      .add(skipped)
      .add("readme.txt", "my own fox")
      .add("title.sti", stitest::sampleSti16())
      .writeTo(dir / "pictures.slf");
  const std::string report =
      "'cut.sti': error: a picture the game cannot load: the file ends inside the app data\n"
      "'FOX.STI': error: a picture the game cannot load: not an STI image (no STCI signature)\n"
      "6 entries, 2 errors found\n";
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--check"}, {"--check", "--strict"}}) {
    std::vector<std::string> arguments = options;
    arguments.push_back(dir / "pictures.slf");
    const slftest::ProcessResult result = runPacker(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, consoleText(report));
  }
}

TEST(PackProgram, VersionHelpAndCommandLineErrors) {
  slftest::ProcessResult result = runPacker({"--version"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, consoleText("arcpack " ARCDIG_VERSION "\n"));
  result = runPacker({"--help"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out.rfind(consoleText("Usage: arcpack [OPTION]... ARCHIVE FOLDER\n"), 0), 0u);
  result = runPacker({"--verbose", "only.slf"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, consoleText("arcpack: missing FOLDER after 'only.slf'\nTry 'arcpack --help' for more information.\n"));
}

}  // namespace
