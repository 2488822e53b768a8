/*
 * Exercises arcdig's command-line driver in process: cli::run gets an argument vector together
 * with a FakeConsole and a FakeFileSystem, so each test sets up archive bytes built by SlfWriter,
 * files, directories, keys waiting to be read and failure switches, then runs and compares what
 * reached standard output, standard error and the fake files. The parsing step
 * cli::parseCommandLine and the key rule cli::decideAnswer are also tested on their own, from
 * tables of cases. The console and file system keep whatever the last run left, so tests that run
 * more than once in one body replace them between runs.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "arcdig/front.h"
#include "support/fake_platform.h"
#include "support/slf_writer.h"

namespace {

using slftest::FakeConsole;
using slftest::FakeFileSystem;
using slftest::SlfWriter;

class DriverTest : public ::testing::Test {
 protected:
  // argv[0] is always "arcdig", so callers pass only what follows it; the c_str pointers stay
  // valid because the arguments vector outlives the cli::run call.
  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "arcdig");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return cli::run(static_cast<int>(argv.size()), argv.data(), console, fileSystem);
  }

  // Neither member is reset by run, so a second run in the same test sees the output, keys and
  // flags of the first unless the test assigns a fresh FakeConsole.
  FakeConsole console;
  FakeFileSystem fileSystem;
};

// A double-click: the console window is the program's own and would close
// with the message in it. The run ends with how it went and how to run
// arcdig from a console, and waits for a key; in a shell's console nothing
// is added and no key is read.
TEST_F(DriverTest, AWindowOfItsOwnWaitsForAKeyAfterSayingHowToRunIt) {
  const std::string error = "arcdig: too few arguments\nTry 'arcdig -h' for more information.\n";
  // ownWindow makes the console the program's own window; the one queued key lets the final wait
  // end.
  console.ownWindow = true;
  console.keys = {'x'};
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(console.out, "");
  // rfind with position 0 is a starts-with test: the error, then the stopped notice, then the
  // start of the text on how to run arcdig from a Command Prompt.
  EXPECT_EQ(console.err.rfind(error + "\narcdig stopped: see the message above.\n"
                                      "arcdig is a console program. To run it with your own options, open a\n"
                                      "Command Prompt in the folder",
                              0),
            0u)
      << console.err;
  // 36 is the length of the closing line, so this checks that standard error ends with it.
  EXPECT_EQ(console.err.substr(console.err.size() - 36), "Press any key to close this window.\n");
  EXPECT_TRUE(console.keys.empty());

  fileSystem.addFile("a.slf", SlfWriter().add("x.sti", "x").build());
  // A fresh console clears the first run's output and key state; fileSystem keeps a.slf for this
  // run.
  console = FakeConsole();
  console.ownWindow = true;
  EXPECT_EQ(run({"-l", "a.slf", "*"}), 0);
  // A run that succeeds opens its added text with the finished notice instead of the stopped one.
  EXPECT_EQ(console.err.rfind("\narcdig has finished.\n", 0), 0u) << console.err;
  // Exactly one key read took place, so the run waited once.
  EXPECT_EQ(console.visibleAtKeyRead.size(), 1u);

  console = FakeConsole();
  // Without ownWindow the same error comes out alone, and no key is read.
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(console.err, error);
  EXPECT_TRUE(console.visibleAtKeyRead.empty());
}

TEST_F(DriverTest, ListsNameAndSignedLengthPerMatchInPatternOrder) {
  slftest::Member huge;
  huge.name = "huge.dat";
  huge.overrideLength = true;
  // Written as -2147483647 - 1 because the literal 2147483648 is not an int; the listing must
  // print this stored length signed, as -2147483648.
  huge.length = -2147483647 - 1;
  fileSystem.addFile("a.slf", SlfWriter().add("Dir\\One.sti", "12345").add("empty", "").add(huge).build());
  // Each pattern is applied in turn and lists every entry it matches, so one entry can be printed
  // several times while "nothing" prints nothing; the last pattern shows that matching ignores
  // case and prints the name as stored.
  EXPECT_EQ(run({"-l", "a.slf", "*.sti", "nothing", "*", "dir\\one.STI"}), 0);
  EXPECT_EQ(console.out,
            "Dir\\One.sti   5 bytes\n"
            "Dir\\One.sti   5 bytes\n"
            "empty   0 bytes\n"
            "huge.dat   -2147483648 bytes\n"
            "Dir\\One.sti   5 bytes\n");
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(console.flushedOut, 0u);  // listing lines are not flushed one by one
}

TEST_F(DriverTest, ArchiveErrorIsReportedOnceWithoutHint) {
  // A file that cannot be opened gives only the error, without the "Try 'arcdig -h'" hint that
  // command-line errors get.
  EXPECT_EQ(run({"-l", "missing.slf", "*"}), 1);
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(console.err, "arcdig: Can't open file 'missing.slf'\n");
}

TEST_F(DriverTest, ParsesOptionsPatternsAndOutputDirectory) {
  // Every case has an expected outcome and error text; the flags, modes, patterns and output
  // directory are checked only when the outcome is Run.
  struct Case {
    std::vector<const char*> argv;
    cli::CommandLine::Outcome outcome;
    std::string error;
    slf::SLFFlags flags;
    cli::RunMode mode;
    cli::AskMode ask;
    std::vector<std::string> patterns;
    std::string outputDirectory;
  };
  using O = cli::CommandLine::Outcome;
  using cli::AskMode;
  using cli::RunMode;
  // Options count only before the archive name: "-hx" gives the usage because h comes before x,
  // while "-xh" fails on x, and a lone "-" is skipped. After the archive, arguments are patterns,
  // even "-l"; the first "-d" takes the next argument as the directory and everything after it is
  // ignored, so in the "-dx" case the second "-d" is the directory. An empty archive name or empty
  // directory is accepted, and a non-ASCII option byte is echoed in the error.
  const std::vector<Case> cases = {
      {{"x"}, O::Error, "too few arguments", 0, RunMode::Extract, AskMode::Ask, {}, ""},
      {{"x", "-l"}, O::Error, "too few arguments", 0, RunMode::Extract, AskMode::Ask, {}, ""},
      {{"x", "a.slf"}, O::Error, "too few arguments", 0, RunMode::Extract, AskMode::Ask, {}, ""},
      {{"x", "-h"}, O::Usage, "", 0, RunMode::Extract, AskMode::Ask, {}, ""},
      {{"x", "-hx"}, O::Usage, "", 0, RunMode::Extract, AskMode::Ask, {}, ""},
      {{"x", "-xh"}, O::Error, "invalid option -- x", 0, RunMode::Extract, AskMode::Ask, {}, ""},
      {{"x", "-d", "a.slf", "p"}, O::Error, "invalid option -- d", 0, RunMode::Extract, AskMode::Ask, {}, ""},
      {{"x", "--", "a.slf", "p"}, O::Error, "invalid option -- -", 0, RunMode::Extract, AskMode::Ask, {}, ""},
      {{"x", "-\xE9", "a.slf", "p"}, O::Error, "invalid option -- \xE9", 0, RunMode::Extract, AskMode::Ask, {}, ""},
      {{"x", "-lj", "-", "-on", "a.slf", "p", "-l", "-D"}, O::Run, "", slf::JunkPaths | slf::Overwrite,
       RunMode::List, AskMode::Never, {"p", "-l", "-D"}, ""},
      {{"x", "a.slf", "-d", "out"}, O::Run, "", 0, RunMode::Extract, AskMode::Ask, {}, "out"},
      {{"x", "a.slf", "p", "-d"}, O::Error, "too few parameters", 0, RunMode::Extract, AskMode::Ask, {}, ""},
      {{"x", "a.slf", "p", "-dx", "-d", "-d", "q", "-d"}, O::Run, "", 0, RunMode::Extract, AskMode::Ask,
       {"p", "-dx"}, "-d"},
      {{"x", "a.slf", "p", "-d", ""}, O::Run, "", 0, RunMode::Extract, AskMode::Ask, {"p"}, ""},
      {{"x", "", "p"}, O::Run, "", 0, RunMode::Extract, AskMode::Ask, {"p"}, ""},
  };
  for (const Case& c : cases) {
    const cli::CommandLine parsed = cli::parseCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    // Traced by the first argument after the program name, or "(none)" when there is none.
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(none)");
    // ASSERT because nothing else can be compared once the outcome differs; Usage and Error cases
    // stop after the error text.
    ASSERT_EQ(parsed.outcome, c.outcome);
    EXPECT_EQ(parsed.error, c.error);
    if (c.outcome != O::Run) continue;
    EXPECT_EQ(parsed.flags, c.flags);
    EXPECT_EQ(parsed.mode, c.mode);
    EXPECT_EQ(parsed.ask, c.ask);
    EXPECT_EQ(std::vector<std::string>(parsed.patterns.begin(), parsed.patterns.end()), c.patterns);
    EXPECT_EQ(parsed.outputDirectory, c.outputDirectory);
  }
}

// "/?" alone asks for the usage where the system takes it for help (Windows);
// elsewhere, and anywhere but alone, it is an archive name or a pattern.
TEST(SystemHelpArgument, AloneGivesTheUsageWhereTheSystemHasIt) {
  struct Case {
    std::vector<const char*> argv;
    // The argument the system treats as a request for help; empty means the system has none.
    std::string_view systemHelp;
    cli::CommandLine::Outcome outcome;
  };
  using O = cli::CommandLine::Outcome;
  // "/?" gives the usage only as the sole argument and only when it equals systemHelp; after "-l"
  // it is the archive name, and the pattern is then missing, hence Error.
  const Case cases[] = {
      {{"x", "/?"}, "/?", O::Usage},
      {{"x", "/?"}, "", O::Error},
      {{"x", "/?", "*"}, "/?", O::Run},
      {{"x", "a.slf", "/?"}, "/?", O::Run},
      {{"x", "-l", "/?"}, "/?", O::Error},
  };
  for (const Case& c : cases) {
    const cli::CommandLine parsed =
        cli::parseCommandLine(static_cast<int>(c.argv.size()), c.argv.data(), c.systemHelp);
    EXPECT_EQ(parsed.outcome, c.outcome) << c.argv.size() << " arguments, system help '" << c.systemHelp << "'";
  }
}

TEST(AnswerDecision, OnlyTheLowByteAndOnlyYOrNCount) {
  struct Case {
    int key;
    bool defaultAnswer;
    bool answer;
  };
  // Only the low byte of the key counts, so 0x100 + 'y' acts as 'y'. y or Y answers yes and n or N
  // answers no; every other value, including -1, 0, 3, 27 and 224, gives defaultAnswer.
  const Case cases[] = {
      {'y', false, true},  {'Y', false, true},  {'n', true, false},  {'N', true, false},
      {'\r', false, false}, {27, false, false},  {3, false, false},   {' ', true, true},
      {0, false, false},   {224, false, false}, {-1, false, false},  {-1, true, true},
      {0x100 + 'y', false, true}, {0x100 + 'n', true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::decideAnswer(c.key, c.defaultAnswer), c.answer) << c.key;
  }
}

// One member lies in a subfolder and one at the top, and out and out\d already exist, so
// extraction needs to create no directory.
class ExtractionRunTest : public DriverTest {
 protected:
  void SetUp() override {
    fileSystem.addFile("a.slf", SlfWriter().add("d\\one.dat", "NEW1").add("two.dat", "NEW2").build());
    fileSystem.addDirectory("out");
    fileSystem.addDirectory("out\\d");
  }
  // Called only by tests that need the targets to exist; OLD or NEW in a file then shows which
  // copy won.
  void existing() {
    fileSystem.addFile("out\\d\\one.dat", "OLD1");
    fileSystem.addFile("out\\two.dat", "OLD2");
  }
};

TEST_F(ExtractionRunTest, WritesOneFlushedLinePerEntry) {
  EXPECT_EQ(run({"a.slf", "*", "-d", "out"}), 0);
  EXPECT_EQ(console.out, "d\\one.dat\ntwo.dat\n");
  // Extraction flushes each name line as it is written, so everything written was flushed, unlike
  // the listing tested above.
  EXPECT_EQ(console.flushedOut, console.out.size());
  EXPECT_EQ(fileSystem.contents("out\\d\\one.dat"), "NEW1");
  EXPECT_EQ(fileSystem.contents("out\\two.dat"), "NEW2");
}

TEST_F(ExtractionRunTest, NeverAndOverwriteOptionsCombine) {
  struct Case {
    std::vector<std::string> options;
    std::string out;
    std::string one, two;
  };
  // -n keeps the old files and says so, -o replaces them, and when both are given, as separate or
  // joined options, -o wins here.
  const std::vector<Case> cases = {
      {{"-n"}, "d\\one.dat already exists.\ntwo.dat already exists.\n", "OLD1", "OLD2"},
      {{"-o"}, "d\\one.dat\ntwo.dat\n", "NEW1", "NEW2"},
      {{"-n", "-o"}, "d\\one.dat\ntwo.dat\n", "NEW1", "NEW2"},
      {{"-no"}, "d\\one.dat\ntwo.dat\n", "NEW1", "NEW2"},
  };
  for (const Case& c : cases) {
    // A fresh console and existing() restore the same starting point for each case, since the
    // previous case may have replaced the files.
    console = FakeConsole();
    existing();
    std::vector<std::string> arguments = c.options;
    for (const char* rest : {"a.slf", "*", "-d", "out"}) arguments.emplace_back(rest);
    EXPECT_EQ(run(arguments), 0);
    EXPECT_EQ(console.out, c.out);
    EXPECT_TRUE(console.visibleAtKeyRead.empty());  // never asked
    EXPECT_EQ(fileSystem.contents("out\\d\\one.dat"), c.one);
    EXPECT_EQ(fileSystem.contents("out\\two.dat"), c.two);
  }
}

TEST_F(ExtractionRunTest, QuestionIsVisibleBeforeTheKeyAndOnlyYesReplaces) {
  existing();
  // 'Y' answers the first question; 27 is neither y nor n, and the second question ends with "no".
  console.keys = {'Y', 27};
  EXPECT_EQ(run({"a.slf", "*", "-d", "out"}), 0);
  const std::string first = "d\\one.dat already exists. Overwrite? (y/n) ";
  EXPECT_EQ(console.out, first + "yes\ntwo.dat already exists. Overwrite? (y/n) no\n");
  ASSERT_EQ(console.visibleAtKeyRead.size(), 2u);
  // When the first key was read, the whole first question had been written and nothing more.
  EXPECT_EQ(console.visibleAtKeyRead[0], first.size());
  EXPECT_EQ(fileSystem.contents("out\\d\\one.dat"), "NEW1");
  EXPECT_EQ(fileSystem.contents("out\\two.dat"), "OLD2");  // the yes did not stay raised
}

TEST_F(ExtractionRunTest, NoConsoleAnswersNoAndTheRunCompletes) {
  existing();
  // No keys are queued, yet each question is answered "no" and the run still ends with status 0.
  EXPECT_EQ(run({"a.slf", "*", "-d", "out"}), 0);
  EXPECT_EQ(console.out,
            "d\\one.dat already exists. Overwrite? (y/n) no\ntwo.dat already exists. Overwrite? (y/n) no\n");
  EXPECT_EQ(fileSystem.contents("out\\two.dat"), "OLD2");
}

TEST_F(ExtractionRunTest, SameEntryMatchedTwiceFindsItsOwnFile) {
  // Both patterns match two.dat; with -n the second match finds the file that the first match just
  // wrote, and with -o it writes it again.
  EXPECT_EQ(run({"-n", "a.slf", "two.dat", "TWO.*", "-d", "out"}), 0);
  EXPECT_EQ(console.out, "two.dat\ntwo.dat already exists.\n");
  console = FakeConsole();
  EXPECT_EQ(run({"-o", "a.slf", "two.dat", "TWO.*", "-d", "out"}), 0);
  EXPECT_EQ(console.out, "two.dat\ntwo.dat\n");
}

TEST_F(ExtractionRunTest, JunkPathsSendsEqualNamesToOneFile) {
  fileSystem.addFile("j.slf", SlfWriter().add("a\\x.dat", "A").add("b\\x.dat", "B").build());
  // With -j, a\x.dat and b\x.dat both go to out\x.dat, and -n keeps the first one's content.
  EXPECT_EQ(run({"-jn", "j.slf", "*", "-d", "out"}), 0);
  EXPECT_EQ(console.out, "a\\x.dat\nb\\x.dat already exists.\n");
  EXPECT_EQ(fileSystem.contents("out\\x.dat"), "A");
}

TEST_F(ExtractionRunTest, FailedReplacementAfterYesEndsTheRunAfterThePartialLine) {
  existing();
  console.keys = {'y'};
  fileSystem.failWrite = true;
  EXPECT_EQ(run({"a.slf", "*", "-d", "out"}), 1);
  // combined holds both streams in the order written: the "yes" has no newline before the error,
  // the run stops before two.dat, and the old content is left.
  EXPECT_EQ(console.combined,
            "d\\one.dat already exists. Overwrite? (y/n) yes"
            "arcdig: Error writing file 'out\\d\\one.dat'\n");
  EXPECT_EQ(console.flushedOut, console.out.size());
  EXPECT_EQ(fileSystem.contents("out\\d\\one.dat"), "OLD1");
}

// The member is read before its file is found to exist, so a read error comes
// right after the name: no " already exists.", no question, whatever the
// answer would have been.
TEST_F(ExtractionRunTest, ReadErrorComesRightAfterTheNameBeforeAnyQuestion) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::deque<int> keys;
  };
  const std::vector<Case> cases = {
      {"never overwrite", {"-n"}, {}},
      {"no terminal", {}, {}},
      {"the answer no", {}, {'n'}},
      {"the answer yes", {}, {'y'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's SetUp ran once for the whole test, so each case rebuilds the file system and
    // calls it again.
    fileSystem = FakeFileSystem();
    SetUp();
    existing();
    console = FakeConsole();
    console.keys = c.keys;
    fileSystem.failReadAt = 532;  // the first byte of d\one.dat
    std::vector<std::string> arguments = c.options;
    for (const char* rest : {"a.slf", "*", "-d", "out"}) arguments.emplace_back(rest);
    EXPECT_EQ(run(arguments), 1);
    // The name is printed and the read error follows at once, with no question in between.
    EXPECT_EQ(console.combined, "d\\one.datarcdig: Error reading file 'test.slf'\n");
    EXPECT_EQ(console.keys, c.keys);  // no key was read
    EXPECT_EQ(fileSystem.contents("out\\d\\one.dat"), "OLD1");
  }
}

// Standard output that could not be written (a full disk, say) makes the run
// a failure, reported once at its end.
TEST_F(ExtractionRunTest, LostStandardOutputIsReportedOnceAndFailsTheRun) {
  // Every write to standard output fails from the start.
  console.outFails = true;
  EXPECT_EQ(run({"a.slf", "*", "-d", "out"}), 1);
  EXPECT_EQ(console.err, "arcdig: Error writing standard output\n");
  EXPECT_EQ(fileSystem.contents("out\\two.dat"), "NEW2");  // the run itself went on

  console = FakeConsole();
  console.outFails = true;
  // Even the usage text counts: it could not be written, so the status is 1.
  EXPECT_EQ(run({"-h"}), 1);
  EXPECT_EQ(console.err, "arcdig: Error writing standard output\n");
}

TEST_F(ExtractionRunTest, ControlBytesAreShownAsQuestionMarksOnlyOnATerminal) {
  // Both the library name and the member name hold bytes below 0x20 and 0x7F.
  fileSystem.addFile("c.slf", SlfWriter().libraryName("lib\x1b]0;x\x07").add("a\x1b[2Jb\x7f\xE9", "x").build());
  // HideAsciiControls prints '?' for those bytes and keeps \xE9, which is above ASCII; a default
  // FakeConsole, used next, prints the bytes unchanged.
  console.display = platform::TextDisplay::HideAsciiControls;
  EXPECT_EQ(run({"-l", "c.slf", "*"}), 0);
  EXPECT_EQ(console.out, "a?[2Jb?\xE9   1 bytes\n");
  console = FakeConsole();
  EXPECT_EQ(run({"-l", "c.slf", "*"}), 0);
  EXPECT_EQ(console.out, "a\x1b[2Jb\x7f\xE9   1 bytes\n");

  console = FakeConsole();
  console.display = platform::TextDisplay::HideAsciiControls;
  // Creating this one directory fails, and the error shows the directory name with the same
  // replacement.
  fileSystem.failCreateDirectory.insert("\x1bout");
  EXPECT_EQ(run({"-o", "c.slf", "*", "-d", "\x1bout"}), 1);
  EXPECT_EQ(console.combined, "a?[2Jb?\xE9" "arcdig: Can't create directory '?out'\n");
}

}  // namespace
