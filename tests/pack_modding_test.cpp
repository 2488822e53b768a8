// arcpack for the modder's round trip, on the in-memory platform: --info's
// exact lines, --like's names and times, --update's merge and its failures,
// --exclude, and the hints after a refusal.
#include <gtest/gtest.h>

#include <functional>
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

constexpr std::uint64_t kOneDay = 864000000000ull;

std::string gameReady(std::int32_t count, bool subdirectories) {
  return slftest::headerDetails(count, 0xFFFF, 0x0200, subdirectories ? 1 : 0);
}

class ModdingTest : public slftest::PackFixture {};

TEST_F(ModdingTest, InfoPrintsTheHeaderAndEveryRecordTabSeparated) {
  fileSystem.addFile("x.slf", SlfWriter()
                                  .libraryName("Lib\x07.slf")
                                  .basePath("data\\")
                                  .details(slftest::headerDetails(1, 0xFFFF, 0x0200, 1))
                                  .add(member("Maps\\a\x1b[31m.dat", "AAA", kNovember2001 + 1234567))
                                  .add(member("old.dat", "B", 0, 2))
                                  .build());
  const std::string lines =
      "state\ttime\toffset\tlength\tname\n"
      "0\t2001-11-10T12:00:00.1234567Z\t532\t3\tMaps\\a\x1b[31m.dat\n"
      "2\t1601-01-01T00:00:00Z\t535\t1\told.dat\n";
  const std::string header =
      "base path\tdata\\\n"
      "entry count\t2\n"
      "in-use count\t1\n"
      "sort marker\t0xFFFF\n"
      "version\t0x0200\n"
      "subdirectory flag\t1\n";
  ASSERT_EQ(pack({"--info", "x.slf"}), 0) << console.err;
  EXPECT_EQ(console.out, "library name\tLib\x07.slf\n" + header + lines);
  EXPECT_EQ(console.err, "");

  // On a terminal, control characters become '?'; tabs between fields stay.
  console.display = platform::TextDisplay::HideAllControls;
  ASSERT_EQ(pack({"--info=x.slf"}), 0);
  EXPECT_EQ(console.out, "library name\tLib?.slf\n" + header +
                             "state\ttime\toffset\tlength\tname\n"
                             "0\t2001-11-10T12:00:00.1234567Z\t532\t3\tMaps\\a?[31m.dat\n"
                             "2\t1601-01-01T00:00:00Z\t535\t1\told.dat\n");

  // Header fields an archive leaves zero, and a negative entry count.
  console.display = platform::TextDisplay::Verbatim;
  fileSystem.addFile("bare.slf", SlfWriter().libraryName("").entryCount(-3).build());
  ASSERT_EQ(pack({"--info", "bare.slf"}), 0);
  EXPECT_EQ(console.out,
            "library name\t\nbase path\t\nentry count\t-3\nin-use count\t0\nsort marker\t0x0000\nversion\t0x0000\n"
            "subdirectory flag\t0\nstate\ttime\toffset\tlength\tname\n");

  EXPECT_EQ(pack({"--info", "missing.slf"}), 1);
  EXPECT_EQ(console.err, "arcpack: Can't open file 'missing.slf'\n");
}

TEST(IsoTime, CalendarCorners) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "1601-01-01T00:00:00Z"},
      {116444736000000000ull, "1970-01-01T00:00:00Z"},
      {kNovember2001, "2001-11-10T12:00:00Z"},
      {kNovember2001 + 1, "2001-11-10T12:00:00.0000001Z"},
      {125962560000000000ull, "2000-02-29T00:00:00Z"},  // a leap day of a year divisible by 400
      {125963423990000000ull, "2000-02-29T23:59:59Z"},
      {125963424000000000ull, "2000-03-01T00:00:00Z"},
      {9223372036854775807ull, "30828-09-14T02:48:05.4775807Z"},  // the last time Windows shows
      {18446744073709551615ull, "60056-05-28T05:36:10.9551615Z"},
  };
  for (const auto& [fileTime, text] : cases) EXPECT_EQ(pack::isoTime(fileTime), text) << fileTime;
}

// The model gives library name, base path, and the times of the files that
// it holds with the same bytes; everything else is packed as usual.
// A model whose many namesakes share one member's place is compared with
// each distinct place once, and a file that differs early is read no further
// than the first piece that shows it.
TEST_F(ModdingTest, LikeComparesEachPlaceOnceAndStopsAtTheFirstDifference) {
  const std::string bytes(1 << 20, 'm');
  SlfWriter model;
  model.add(member("a.dat", bytes, kNovember2001));
  for (int i = 0; i < 2000; ++i) {
    Member alike = member("A.DAT", "", kNovember2001 + 1 + static_cast<std::uint64_t>(i));
    alike.overrideOffset = true;
    alike.offset = 532;
    alike.overrideLength = true;
    alike.length = 1 << 20;
    model.add(std::move(alike));
  }
  fileSystem.addFile("model.slf", model.build());
  fileSystem.addDirectory("tree");
  addFile("tree/a.dat", "x" + bytes.substr(1), kNovember2001 + 5);
  const pack::ModelArchive read = pack::readModelArchive(run, "model.slf");
  std::vector<pack::SourceFile> files = pack::collectFiles(run, "tree", {});
  const std::uint64_t before = fileSystem.bytesRead;
  pack::keepModelTimes(run, read, files);
  EXPECT_FALSE(files[0].keptTime.has_value());
  EXPECT_LE(fileSystem.bytesRead - before, 2u * 4096u) << "bytes read to compare";

  // The same bytes: the first namesake in stored order gives its time.
  fileSystem.addFile("tree/a.dat", bytes);
  pack::keepModelTimes(run, read, files);
  EXPECT_EQ(files[0].keptTime, kNovember2001);
}

TEST_F(ModdingTest, LikeTakesNamesAndTheTimesOfUnchangedFiles) {
  const std::uint64_t t1 = kNovember2001 - 30 * kOneDay;
  const std::uint64_t t2 = kNovember2001 - 20 * kOneDay;
  fileSystem.addFile("model.slf", SlfWriter()
                                      .libraryName("Model.slf")
                                      .basePath("model\\")
                                      .details(gameReady(3, true))
                                      .add(member("A.DAT", "same", t1))
                                      .add(member("b.dat", "before", t2))
                                      .add(member("c.dat", "gone", t2, 1))  // not in use: no time from it
                                      .build());
  fileSystem.addDirectory("tree");
  fileSystem.addDirectory("tree/sub");
  const std::uint64_t own = kNovember2001 + 5;
  addFile("tree/a.dat", "same", own);    // the same bytes, the name under the fold
  addFile("tree/b.dat", "after!", own);  // changed: the same size would not do either
  addFile("tree/c.dat", "gone", own);
  addFile("tree/sub/d.dat", "new", own);

  const auto expected = [&](const std::string& libraryName, const std::string& basePath, std::uint64_t fresh) {
    return SlfWriter()
        .libraryName(libraryName)
        .basePath(basePath)
        .details(gameReady(4, true))
        .add(member("a.dat", "same", t1))
        .add(member("b.dat", "after!", fresh))
        .add(member("c.dat", "gone", fresh))
        .add(member("sub\\d.dat", "new", fresh))
        .build();
  };
  ASSERT_EQ(pack({"--like", "model.slf", "out.slf", "tree"}), 0) << console.err;
  EXPECT_EQ(fileSystem.contents("out.slf"), expected("Model.slf", "model\\", own));

  // SOURCE_DATE_EPOCH stands in for the files' own times only.
  ASSERT_EQ(pack({"-f", "--like=model.slf", "out.slf", "tree"}, "1005393600"), 0) << console.err;
  EXPECT_EQ(fileSystem.contents("out.slf"), expected("Model.slf", "model\\", kNovember2001));

  // -n and -b win over the model.
  ASSERT_EQ(pack({"-f", "-n", "Mine.slf", "-b", "mine", "--like", "model.slf", "out.slf", "tree"}), 0);
  EXPECT_EQ(fileSystem.contents("out.slf"), expected("Mine.slf", "mine\\", own));

  // The model may be the archive being replaced: it is read before the archive is written.
  ASSERT_EQ(pack({"-f", "--like", "out.slf", "out.slf", "tree"}), 0) << console.err;
  EXPECT_EQ(fileSystem.contents("out.slf"), expected("Mine.slf", "mine\\", own));

  EXPECT_EQ(pack({"--like", "missing.slf", "new.slf", "tree"}), 1);
  EXPECT_EQ(console.err, "arcpack: Can't open file 'missing.slf'\n");
  EXPECT_FALSE(fileSystem.exists("new.slf"));
}

// -f over an archive keeps its library name and base path unless -n or -b
// say otherwise (an extracted folder packed again without --like keeps
// them), and -v says it kept them; --like with another model warns before
// anything is written, and points nowhere.
TEST_F(ModdingTest, ReplacingAnArchiveKeepsItsIdentity) {
  const std::string original = SlfWriter()
                                   .libraryName("ts.slf")
                                   .basePath("data\\tilesets\\")
                                   .details(gameReady(1, true))
                                   .add(member("a.sti", "tile", kNovember2001 - kOneDay))
                                   .build();
  fileSystem.addFile("model.slf", SlfWriter().libraryName("M.SLF").basePath("m\\").add("a.sti", "tile").build());
  fileSystem.addDirectory("tilesets");
  addFile("tilesets/a.sti", "tile");
  struct Case {
    std::vector<std::string> arguments;
    std::string libraryName, basePath, out, combined;
  };
  const std::string written = "a.sti\n1 file, 816 bytes written to 'ts.slf'\n";
  const std::vector<Case> cases = {
      {{"-f", "ts.slf", "tilesets"}, "ts.slf", "data\\tilesets\\", "", ""},
      {{"-fv", "ts.slf", "tilesets"}, "ts.slf", "data\\tilesets\\",
       "keeping library name 'ts.slf' and base path 'data\\tilesets\\' of 'ts.slf'\n" + written, ""},
      {{"-fv", "-b", "x", "ts.slf", "tilesets"}, "ts.slf", "x\\",
       "keeping library name 'ts.slf' of 'ts.slf'\n" + written, ""},
      {{"-f", "-n", "TS.SLF", "-b", "x", "ts.slf", "tilesets"}, "TS.SLF", "x\\", "", ""},
      {{"-f", "--like", "ts.slf", "ts.slf", "tilesets"}, "ts.slf", "data\\tilesets\\", "", ""},
      {{"-fv", "--like", "model.slf", "ts.slf", "tilesets"}, "M.SLF", "m\\", written,
       "arcpack: warning: library name changes from 'ts.slf' to 'M.SLF' in 'ts.slf'\n"
       "arcpack: warning: base path changes from 'data\\tilesets\\' to 'm\\' in 'ts.slf'\n" + written},
      {{"-f", "-n", "ts.slf", "--like", "model.slf", "ts.slf", "tilesets"}, "ts.slf", "m\\", "",
       "arcpack: warning: base path changes from 'data\\tilesets\\' to 'm\\' in 'ts.slf'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1] + " " + c.arguments[2]);
    fileSystem.addFile("ts.slf", original);
    ASSERT_EQ(pack(c.arguments), 0) << console.err;
    EXPECT_EQ(console.out, c.out);
    // Warnings come first: before the names -v prints as each is written.
    EXPECT_EQ(console.combined, c.combined.empty() ? c.out : c.combined);
    const slf::SLFArchive archive("ts.slf", 0, "", fileSystem);
    EXPECT_EQ(slf::fieldText(archive.header.libraryName), c.libraryName);
    EXPECT_EQ(slf::fieldText(archive.header.basePath), c.basePath);
  }

  // A file that is no archive is replaced without a word, with the defaults.
  fileSystem.addFile("ts.slf", "text");
  ASSERT_EQ(pack({"-f", "ts.slf", "tilesets"}), 0);
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(slf::fieldText(slf::SLFArchive("ts.slf", 0, "", fileSystem).header.basePath), "tilesets\\");
}

// Files the game does not read from archives (archives and programs, an
// arcimg export) are named in one warning with the --exclude options for
// the kinds found, and packed; --exclude leaves them out.
TEST_F(ModdingTest, FilesTheGameDoesNotReadFromArchivesAreNamed) {
  fileSystem.addDirectory("holder");
  fileSystem.addDirectory("holder/sub");
  addFile("holder/faces.slf", "archive");
  addFile("holder/arcdig.EXE", "program");
  addFile("holder/sub/x.sti", "x");
  addFile("holder/slf.txt", "not an archive");
  const std::string warning =
      "arcpack: warning: packing files the game does not read from archives: 'arcdig.EXE', 'faces.slf'\n"
      "To leave them out, add --exclude '*.slf' --exclude '*.exe'.\n";
  ASSERT_EQ(pack({"holder/new.slf", "holder"}), 0);
  EXPECT_EQ(console.err, warning);
  EXPECT_EQ(storedNames("holder/new.slf"),
            (std::vector<std::string>{"arcdig.EXE", "faces.slf", "slf.txt", "sub\\x.sti"}));

  ASSERT_EQ(pack({"-f", "--exclude", "*.slf", "--exclude", "*.exe", "holder/new.slf", "holder"}), 0);
  EXPECT_EQ(console.err, "");

  // An update names what it would add, not what the archive holds already:
  // here an arcimg export (pictures, sidecars, the index page) beside an
  // archive; the options name only the kinds found.
  fileSystem.addDirectory("more");
  addFile("more/bigitems.slf", "archive");
  addFile("more/gun.sti", "sti");
  addFile("more/gun.png", "png");
  addFile("more/gun.PNG.txt", "text");
  addFile("more/gun.sti.json", "{}");
  addFile("more/index.html", "<html>");
  ASSERT_EQ(pack({"--update", "holder/new.slf", "more"}), 0);
  EXPECT_EQ(console.err,
            "arcpack: warning: packing files the game does not read from archives: 'bigitems.slf', 'gun.png', "
            "'gun.sti.json', 'index.html'\n"
            "To leave them out, add --exclude '*.slf' --exclude '*.png' --exclude '*.sti.json' --exclude '*.html'.\n");
  ASSERT_EQ(pack({"--update", "--exclude=*.slf", "--exclude=*.png", "--exclude=*.sti.json", "--exclude=*.html",
                  "holder/new.slf", "more"}),
            0);
  EXPECT_EQ(console.err, "");
}

// A folder given alone (dropped on arcpack.exe, say) is packed into
// FOLDER.slf in its parent folder; one that is there already is kept.
TEST_F(ModdingTest, AFolderAloneIsPackedBesideItself) {
  const std::string hint = "Try 'arcpack --help' for more information.\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string archive, err;
  };
  const std::vector<Case> cases = {
      {{"mods/maps"}, 0, "mods/maps.slf", ""},
      {{"-v", "mods/maps"}, 0, "mods/maps.slf", ""},
      {{"mods/readme.txt"}, 1, "", "arcpack: missing FOLDER after 'mods/readme.txt'\n" + hint},
      {{"mods/missing"}, 1, "", "arcpack: missing FOLDER after 'mods/missing'\n" + hint},
      {{"--update", "mods/maps"}, 1, "", "arcpack: missing FOLDER after 'mods/maps'\n" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    fileSystem = FakeFileSystem();
    fileSystem.addDirectory("mods");
    fileSystem.addDirectory("mods/maps");
    addFile("mods/maps/a.dat", "a");
    addFile("mods/readme.txt", "text");
    ASSERT_EQ(pack(c.arguments), c.status);
    EXPECT_EQ(console.err, c.err);
    if (c.status != 0) continue;
    EXPECT_EQ(storedNames(c.archive), std::vector<std::string>{"a.dat"});
    const std::string packed = fileSystem.contents(c.archive);
    EXPECT_EQ(packed.substr(256, 6), std::string("maps\\\0", 6));

    // Given again, the archive is kept.
    ASSERT_EQ(pack(c.arguments), 1);
    EXPECT_EQ(console.err, "arcpack: Archive already exists '" + c.archive +
                               "'\nUse -f to replace it, or --update to add the folder's files to it.\n");
    EXPECT_EQ(fileSystem.contents(c.archive), packed);
  }
}

// A folder dropped on arcpack.exe: the console window is the program's own,
// so the run ends with how it went and waits for a key.
TEST_F(ModdingTest, AWindowOfItsOwnWaitsForAKey) {
  fileSystem.addDirectory("maps");
  addFile("maps/a.dat", "a");
  console.ownWindow = true;
  ASSERT_EQ(pack({"maps"}), 0);
  EXPECT_EQ(console.err.rfind("\narcpack has finished.\narcpack is a console program.", 0), 0u) << console.err;
  EXPECT_EQ(console.visibleAtKeyRead.size(), 1u);
  EXPECT_TRUE(fileSystem.exists("maps.slf"));

  ASSERT_EQ(pack({"maps"}), 1);
  EXPECT_EQ(console.err.rfind("arcpack: Archive already exists 'maps.slf'\n"
                              "Use -f to replace it, or --update to add the folder's files to it.\n\n"
                              "arcpack stopped: see the message above.\n",
                              0),
            0u)
      << console.err;
}

// "/?" asks for the help where it is the system's way (Windows); elsewhere
// it is a path.
TEST(PackCommandLine, TheSystemsHelpArgument) {
  const char* const argv[] = {"arcpack", "/?"};
  EXPECT_EQ(pack::parseCommandLine(2, argv, "/?").action, pack::CommandLine::Action::Help);
  const pack::CommandLine elsewhere = pack::parseCommandLine(2, argv, "");
  EXPECT_EQ(elsewhere.action, pack::CommandLine::Action::Pack);
  EXPECT_EQ(elsewhere.operands, std::vector<std::string>{"/?"});
}

class UpdateTest : public ModdingTest {
 protected:
  static constexpr std::uint64_t kOld = kNovember2001 - 100 * kOneDay;

  void SetUp() override {
    fileSystem.addFile("game.slf", oldArchive());
    fileSystem.addDirectory("upd");
    fileSystem.addDirectory("upd/e");
    addFile("upd/B.dat", "new b");  // replaces b.dat, stored under the file's own name
    addFile("upd/e/f.dat", "F");
  }
  static std::string oldArchive() {
    return SlfWriter()
        .libraryName("Game.slf")
        .basePath("game\\")
        .details(gameReady(6, false))
        .add(member("a.dat", "AAAA", kOld))
        .add(member("a1.dat", "A1", kOld + 1))
        .add(member("a2.dat", "A2", kOld + 2))
        .add(member("b.dat", "BB", kOld + 3))
        .add(member("c.dat", "C", kOld + 4))
        .add(member("d.dat", "D", kOld + 5, 1))  // the game skips it: not carried over
        .build();
  }
  // The old archive after the update: B.dat and e\f.dat with `newTime`, the
  // members in use kept with their times, and the header's fields that the
  // loaders do not read as they were (no subdirectory flag).
  static std::string updatedArchive(std::uint64_t newTime) {
    return SlfWriter()
        .libraryName("Game.slf")
        .basePath("game\\")
        .details(gameReady(6, false))
        .add(member("a.dat", "AAAA", kOld))
        .add(member("a1.dat", "A1", kOld + 1))
        .add(member("a2.dat", "A2", kOld + 2))
        .add(member("B.dat", "new b", newTime))
        .add(member("c.dat", "C", kOld + 4))
        .add(member("e\\f.dat", "F", newTime))
        .build();
  }
};

TEST_F(UpdateTest, ReplacesAndAddsAndCarriesTheRestOverInRangesOfTheOldArchive) {
  ASSERT_EQ(pack({"-uv", "game.slf", "upd"}), 0) << console.err;
  const std::string expected = updatedArchive(kNovember2001);
  EXPECT_EQ(fileSystem.contents("game.slf"), expected);
  EXPECT_EQ(console.out, "replaced B.dat\nadded e\\f.dat\n1 added, 1 replaced, 0 unchanged; 6 files, " +
                             std::to_string(expected.size()) + " bytes written to 'game.slf'\n");
  // Written beside the old archive, which stays whole until the new one
  // takes its name; the members that follow each other in it are copied in
  // one piece (the new files, being small, are read whole into the writer's
  // own buffer and are no copies).
  EXPECT_EQ(logLines("replace"), std::vector<std::string>{"replace game.slf"});
  EXPECT_EQ(logLines("copy"), (std::vector<std::string>{"copy game.slf 8", "copy game.slf 1"}));

  // Updating with the same files again changes nothing: a file that holds a
  // member's bytes leaves the member and its time as they were (here
  // SOURCE_DATE_EPOCH would have given them a new one).
  ASSERT_EQ(pack({"-v", "--update", "game.slf", "upd"}, "1005393601"), 0) << console.err;
  EXPECT_EQ(console.out, "0 added, 0 replaced, 2 unchanged; 6 files, " + std::to_string(expected.size()) +
                             " bytes written to 'game.slf'\n");
  EXPECT_EQ(fileSystem.contents("game.slf"), expected);

  // Other bytes of the same size replace the member.
  addFile("upd/B.dat", "NEW B");
  ASSERT_EQ(pack({"-v", "--update", "game.slf", "upd"}, "1005393601"), 0) << console.err;
  EXPECT_EQ(console.out, "replaced B.dat\n0 added, 1 replaced, 1 unchanged; 6 files, " +
                             std::to_string(expected.size()) + " bytes written to 'game.slf'\n");
}

// --remove alone on an archive drops the members it matches (arcdig's
// wildcards, letter case folded, '/' for '\\', repeatable); the others stay
// byte for byte with their times, and -v names and counts what went.
TEST_F(UpdateTest, RemoveAloneDropsTheMatchingMembers) {
  const std::string kept = SlfWriter()
                               .libraryName("Game.slf")
                               .basePath("game\\")
                               .details(gameReady(3, false))
                               .add(member("a.dat", "AAAA", kOld))
                               .add(member("b.dat", "BB", kOld + 3))
                               .add(member("c.dat", "C", kOld + 4))
                               .build();
  ASSERT_EQ(pack({"-v", "--remove", "A?.DAT", "game.slf"}), 0) << console.err;
  EXPECT_EQ(fileSystem.contents("game.slf"), kept);
  EXPECT_EQ(console.out, "removed a1.dat\nremoved a2.dat\n0 added, 0 replaced, 0 unchanged, 2 removed; 3 files, " +
                             std::to_string(kept.size()) + " bytes written to 'game.slf'\n");
  EXPECT_EQ(console.err, "");

  // In folders, '/' stands for the backslash; every pattern counts.
  fileSystem.addFile("game.slf", SlfWriter().basePath("g\\").add("x\\y.dat", "y").add("x\\z.dat", "z").add("w.dat", "w").build());
  ASSERT_EQ(pack({"--remove=x/y.dat", "--remove", "W*", "game.slf"}), 0) << console.err;
  EXPECT_EQ(storedNames("game.slf"), std::vector<std::string>{"x\\z.dat"});
}

// With --update the folder's files are added and --remove's members go; a
// file that --remove matches is not added (after the run no member
// matches), and a warning names it. A pattern that matches no member of
// the archive stops the run before anything is written.
TEST_F(UpdateTest, RemoveWithUpdateWinsOverTheFolder) {
  addFile("upd/c.dat", "new c");
  ASSERT_EQ(pack({"-uv", "--remove", "c.dat", "--remove", "a2.dat", "game.slf", "upd"}), 0) << console.err;
  EXPECT_EQ(storedNames("game.slf"), (std::vector<std::string>{"a.dat", "a1.dat", "B.dat", "e\\f.dat"}));
  EXPECT_EQ(console.err, "arcpack: warning: not adding what --remove removes: 'c.dat'\n");
  EXPECT_NE(console.out.find("removed a2.dat\nremoved c.dat\nreplaced B.dat\nadded e\\f.dat\n"
                             "1 added, 1 replaced, 0 unchanged, 2 removed; 4 files, "),
            std::string::npos)
      << console.out;

  addFile("upd/new.dat", "only in the folder");
  const std::string before = fileSystem.contents("game.slf");
  const std::vector<std::string> paths = fileSystem.paths();
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--remove", "a.dat", "--remove", "zz*", "game.slf"}, "zz*"},
      {{"-u", "--remove", "e/f.dat", "--remove=new.dat", "game.slf", "upd"}, "new.dat"},
  };
  for (const auto& [arguments, unmatched] : cases) {
    SCOPED_TRACE(unmatched);
    EXPECT_EQ(pack(arguments), 1);
    const std::string refusal =
        "arcpack: No member of 'game.slf' matches --remove '" + unmatched + "'\nNothing was changed.\n";
    EXPECT_EQ(console.err.substr(console.err.find("arcpack: No")), refusal);
    EXPECT_EQ(fileSystem.contents("game.slf"), before);
    EXPECT_EQ(fileSystem.paths(), paths);
  }
}

// Every failure leaves the old archive byte for byte, and nothing else behind.
struct UpdateFailureCase {
  int line;
  std::string name;
  std::function<void(FakeFileSystem&)> fault;
  std::string error;
  std::vector<std::string> arguments = {"-u", "game.slf", "upd"};
};
std::vector<UpdateFailureCase> updateFailureCases() {
  return {
      {__LINE__, "write", [](FakeFileSystem& fs) { fs.failWrite = true; }, "Error writing archive 'game.slf'"},
      {__LINE__, "close", [](FakeFileSystem& fs) { fs.failClose = true; }, "Error writing archive 'game.slf'"},
      {__LINE__, "rename", [](FakeFileSystem& fs) { fs.failCommit = true; }, "Can't create archive 'game.slf'"},
      {__LINE__, "create", [](FakeFileSystem& fs) { fs.failCreateFile = true; }, "Can't create archive 'game.slf'"},
      {__LINE__, "file cut short", [](FakeFileSystem& fs) { fs.contentsWhenOpened["upd/B.dat"] = "n"; },
       "File changed while packing 'upd/B.dat'"},
      {__LINE__, "names equal under the fold",
       [](FakeFileSystem& fs) {
         fs.addDirectory("upd/E");
         fs.addFile("upd/E/F.DAT", "2");
       },
       "'e\\f.dat': error: same name as 'E\\F.DAT' apart from letter case: both loaders find only one of the two\n"
       "arcpack: Not game-ready, archive not written 'game.slf'"},
      {__LINE__, "kept member outside the archive",
       [](FakeFileSystem& fs) {
         std::string damaged = fs.contents("game.slf");  // the old archive
         slftest::putLe32(damaged, damaged.size() - 2 * 280 + 256, 100000);  // c.dat's offset
         fs.addFile("game.slf", damaged);
       },
       "Unexpected end of file in 'game.slf'"},
      {__LINE__, "no archive", [](FakeFileSystem&) {}, "Can't open file 'other.slf'", {"-u", "other.slf", "upd"}},
      // A kept member passes the rules a walked file passes.
      {__LINE__, "kept member climbing out of the output folder",
       [](FakeFileSystem& fs) { fs.addFile("game.slf", SlfWriter().add(member("..\\..\\evil.txt", "x", kNovember2001)).build()); },
       "Unsafe name '..\\..\\evil.txt'"},
      {__LINE__, "kept member with a rooted name",
       [](FakeFileSystem& fs) { fs.addFile("game.slf", SlfWriter().add(member("\\abs", "x", kNovember2001)).build()); },
       "Unsafe name '\\abs'"},
      {__LINE__, "kept member naming a drive",
       [](FakeFileSystem& fs) { fs.addFile("game.slf", SlfWriter().add(member("c:x", "x", kNovember2001)).build()); },
       "Unsafe name 'c:x'"},
      {__LINE__, "archive held by another run", [](FakeFileSystem& fs) { fs.lockedByOthers["game.slf"] = platform::LockOutcome::Held; },
       "Archive in use by another run of arcpack 'game.slf'\nRun again when the other one has finished."},
      {__LINE__, "archive held by another run, replaced with -f",
       [](FakeFileSystem& fs) { fs.lockedByOthers["game.slf"] = platform::LockOutcome::Held; },
       "Archive in use by another run of arcpack 'game.slf'\nRun again when the other one has finished.",
       {"-f", "game.slf", "upd"}},
      {__LINE__, "archive held by another run, members removed",
       [](FakeFileSystem& fs) { fs.lockedByOthers["game.slf"] = platform::LockOutcome::Held; },
       "Archive in use by another run of arcpack 'game.slf'\nRun again when the other one has finished.",
       {"--remove", "a.dat", "game.slf"}},
      {__LINE__, "lock file unusable",
       [](FakeFileSystem& fs) { fs.lockedByOthers["game.slf"] = platform::LockOutcome::Failed; },
       "Can't lock archive 'game.slf' with 'game.slf.lock'\n"
       "If no run of arcpack is using the archive, remove 'game.slf.lock' and run again."},
      {__LINE__, "removing every member",
       [](FakeFileSystem&) {},
       "header: error: no entries: the current engine refuses the whole archive\n"
       "arcpack: Not game-ready, archive not written 'game.slf'",
       {"--remove", "*", "game.slf"}},
      {__LINE__, "not an archive", [](FakeFileSystem& fs) { fs.addFile("game.slf", "short"); },
       "Unexpected end of file in 'game.slf'"},
  };
}
CASES_PRINT_AS_THEIR_NAME(UpdateFailureCase)
class UpdateFailures : public UpdateTest, public ::testing::WithParamInterface<UpdateFailureCase> {};

TEST_P(UpdateFailures, LeaveTheOldArchiveAsItWas) {
  const UpdateFailureCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  c.fault(fileSystem);
  const std::string before = fileSystem.contents("game.slf");
  const std::vector<std::string> paths = fileSystem.paths();
  EXPECT_EQ(pack(c.arguments), 1);
  EXPECT_EQ(console.err, "arcpack: " + c.error + "\n");
  EXPECT_EQ(fileSystem.contents("game.slf"), before);
  EXPECT_EQ(fileSystem.paths(), paths);
}
INSTANTIATE_TEST_SUITE_P(Each, UpdateFailures, ::testing::ValuesIn(updateFailureCases()), slftest::CaseName());

// An excluded folder is not even listed, so what lies in it cannot stop the run.
TEST_F(ModdingTest, ExcludeLeavesOutNamesAndWholeFolders) {
  fileSystem.addDirectory("tree");
  for (const char* folder : {"tree/sub", "tree/junk", "tree/maps", "tree/maps/old", "tree/maps/new"}) {
    fileSystem.addDirectory(folder);
  }
  for (const char* file : {"tree/a.sti", "tree/a.sti~", "tree/Thumbs.db", "tree/.hidden", "tree/sub/Thumbs.db",
                           "tree/sub/keep.dat", "tree/junk/x.dat", "tree/maps/old/x.dat", "tree/maps/new/y.dat"}) {
    addFile(file, "x");
  }
  fileSystem.addOther("tree/junk/pipe");  // packing it is refused
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> stored;
  };
  const std::vector<Case> cases = {
      {{"junk"},
       {".hidden", "a.sti", "a.sti~", "maps\\new\\y.dat", "maps\\old\\x.dat", "sub\\keep.dat", "sub\\Thumbs.db",
        "Thumbs.db"}},
      // The own name matches anywhere; letters match in either case.
      {{"JUNK", "*~", "thumbs.db", ".*"}, {"a.sti", "maps\\new\\y.dat", "maps\\old\\x.dat", "sub\\keep.dat"}},
      // The stored name, with '/' for the backslash between folders.
      {{"j*", "maps/old", "sub\\*.db", "*.sti?"},
       {".hidden", "a.sti", "maps\\new\\y.dat", "sub\\keep.dat", "Thumbs.db"}},
      {{"junk\\pipe", "maps\\*\\?.dat", "*ee*"},
       {".hidden", "a.sti", "a.sti~", "junk\\x.dat", "sub\\Thumbs.db", "Thumbs.db"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"-f"};
    for (const std::string& pattern : c.patterns) arguments.insert(arguments.end(), {"--exclude", pattern});
    arguments.insert(arguments.end(), {"out.slf", "tree"});
    SCOPED_TRACE(c.patterns.front() + " ...");
    fileSystem.log.clear();
    ASSERT_EQ(pack(arguments), 0) << console.err;
    EXPECT_EQ(storedNames("out.slf"), c.stored);
    EXPECT_EQ(logLines("list tree/junk").empty(), c.patterns.front() != "junk\\pipe");
  }
  EXPECT_EQ(pack({"-f", "out.slf", "tree"}), 1);
  EXPECT_EQ(console.err, "arcpack: Not a regular file or folder 'tree/junk/pipe'\n");

  // Updating leaves them out too.
  ASSERT_EQ(pack({"-v", "--update", "--exclude=junk", "--exclude=*.db", "out.slf", "tree/sub"}), 0) << console.err;
  EXPECT_EQ(console.out.substr(0, console.out.find('\n')), "added keep.dat");
}

TEST_F(ModdingTest, CommandLineConflictsAndHints) {
  fileSystem.addDirectory("tree");
  addFile("tree/a.dat", "a");
  fileSystem.addFile("other.slf", "not a folder");
  const std::string tryHelp = "Try 'arcpack --help' for more information.\n";
  const std::string swapped = "The archive comes first, then the folder: arcpack [OPTION]... ARCHIVE FOLDER\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-u", "-n", "N", "a.slf", "tree"},
       "arcpack: option '--update' cannot be used with '--library-name'\n" + tryHelp},
      {{"-b", "B", "--update", "a.slf", "tree"},
       "arcpack: option '--update' cannot be used with '--base-path'\n" + tryHelp},
      {{"--like=m.slf", "-u", "a.slf", "tree"}, "arcpack: option '--update' cannot be used with '--like'\n" + tryHelp},
      {{"--check", "a.slf", "--info", "b.slf"}, "arcpack: option '--check' cannot be used with '--info'\n" + tryHelp},
      {{"--info", "a.slf", "-u"}, "arcpack: option '--info' cannot be used with '--update'\n" + tryHelp},
      {{"--info", "a.slf", "tree"}, "arcpack: extra operand 'tree'\n" + tryHelp},
      {{"a.slf", "tree", "--exclude"}, "arcpack: option '--exclude' requires an argument\n" + tryHelp},
      {{"-u", "only.slf"}, "arcpack: missing FOLDER after 'only.slf'\n" + tryHelp},
      {{"--remove", "x", "a.slf", "tree"}, "arcpack: option '--remove' takes FOLDER only with '--update'\n" + tryHelp},
      {{"--remove", "x"}, "arcpack: missing ARCHIVE\n" + tryHelp},
      {{"--remove", "x", "--like", "m.slf", "a.slf"}, "arcpack: option '--remove' cannot be used with '--like'\n" + tryHelp},
      {{"--remove", "x", "-b", "B", "a.slf"}, "arcpack: option '--remove' cannot be used with '--base-path'\n" + tryHelp},
      {{"--check", "a.slf", "--remove", "x"}, "arcpack: option '--remove' cannot be used with '--check'\n" + tryHelp},
      // Operands the wrong way round.
      {{"tree", "out.slf"}, "arcpack: Can't create archive 'tree'\n" + swapped},
      {{"-u", "tree", "other.slf"}, "arcpack: Can't open file 'tree'\n" + swapped},
      {{"out.slf", "other.slf"}, "arcpack: Not a folder 'other.slf'\n" + swapped},
      {{"other.slf", "tree"},
       "arcpack: Archive already exists 'other.slf'\nUse -f to replace it, or --update to add the folder's files to "
       "it.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
    EXPECT_EQ(pack(c.arguments), 1);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, c.err);
  }
  EXPECT_FALSE(fileSystem.exists("out.slf"));
  EXPECT_FALSE(fileSystem.exists("a.slf"));
}

}  // namespace
