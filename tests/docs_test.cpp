// The documents that ship with arcdig agree with the program: readme.txt
// (CR LF line ends, for Notepad, and the usage text of arcdig -h), the
// examples of the manual page and the README, which are the usage text's,
// and the README's arcpack examples and install lines, run as printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "slf/archive.h"
#include "support/e2e.h"
#include "support/temp_dir.h"

namespace {

using slftest::runTool;

const std::string kSourceDir = ARCDIG_SOURCE_DIR;

using Words = std::vector<std::string>;

// A command line split as a POSIX shell splits it: blanks separate words,
// single quotes keep everything, double quotes and backslashes as usual.
Words shellWords(const std::string& line) {
  Words words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) return {"<unterminated quote>"};
      word += line.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && std::string("\"\\$`").find(line[i + 1]) != std::string::npos) ++i;
        word += line[i];
      }
      if (i == line.size()) return {"<unterminated quote>"};
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::vector<std::string> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> result;
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::string usageText() { return runTool({"-h"}).out; }

TEST(Documents, ReadmeTxtHasCrLfLineEndsAndTheUsageText) {
  const std::string readme = slftest::readFile(kSourceDir + "/readme.txt");
  ASSERT_FALSE(readme.empty());
  std::size_t lineNumber = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < readme.size(); ++i) {
    const auto byte = static_cast<unsigned char>(readme[i]);
    if (byte == '\n') {
      EXPECT_TRUE(i > 0 && readme[i - 1] == '\r') << "line " << lineNumber << " ends with a bare line feed";
      EXPECT_LE(i - lineStart - 1, 78u) << "line " << lineNumber << " is longer than 78 characters";
      ++lineNumber;
      lineStart = i + 1;
    } else if (byte == '\r') {
      EXPECT_TRUE(i + 1 < readme.size() && readme[i + 1] == '\n') << "line " << lineNumber << ": a lone CR";
    } else {
      // Plain ASCII reads the same in every Windows code page.
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "line " << lineNumber << ": byte " << unsigned(byte);
    }
  }
  EXPECT_EQ(readme.substr(readme.size() - 2), "\r\n");

  // The usage text from its "Usage:" line on, as arcdig -h prints it.
  const std::string usage = usageText();
  std::string usageCrLf;
  for (char c : usage.substr(usage.find("Usage:"))) {
    if (c == '\n') usageCrLf += '\r';
    usageCrLf += c;
  }
  EXPECT_NE(readme.find(usageCrLf), std::string::npos) << "readme.txt lacks the usage text of arcdig -h";
  // Where to report problems: the address the usage text names.
  const std::size_t at = usage.find("Bug reports to ") + 15;
  const std::string address = usage.substr(at, usage.find(';', at) - at);
  EXPECT_NE(readme.find(address), std::string::npos) << address;
}

TEST(Documents, ManualPageRendersTheUsageTextExamples) {
  const std::string groff = ARCDIG_GROFF;
  if (groff.empty()) GTEST_SKIP() << "groff is not installed (scripts/test installs groff-base)";
  // -P-cbou: plain characters, no overstriking or escape sequences.
  const slftest::ProcessResult page =
      slftest::runProcess(groff, {"-man", "-Tutf8", "-P-cbou", kSourceDir + "/docs/arcdig.1"});
  ASSERT_EQ(page.exitStatus, 0) << page.err;

  std::vector<Words> examples;
  bool inExamples = false;
  for (const std::string& line : lines(page.out)) {
    if (!line.empty() && line[0] != ' ') inExamples = line == "EXAMPLES";
    const std::size_t text = line.find_first_not_of(' ');
    if (inExamples && text != std::string::npos && line.compare(text, 7, "arcdig ") == 0) {
      examples.push_back(shellWords(line.substr(text)));
    }
  }
  EXPECT_EQ(examples, slftest::usageExamples()) << page.out;
}

TEST(Documents, ReadmeExamplesAreTheUsageTextExamples) {
  std::vector<Words> examples;
  bool inShell = false;
  for (const std::string& line : lines(slftest::readFile(kSourceDir + "/README.md"))) {
    if (line.rfind("```", 0) == 0) {
      inShell = line == "```sh";
      continue;
    }
    if (inShell && line.rfind("arcdig ", 0) == 0) examples.push_back(shellWords(line.substr(0, line.find(" #"))));
  }
  EXPECT_EQ(examples, slftest::usageExamples());
}

// The README's round trip runs as printed inside a copy of examples/, with
// the built programs first on PATH; the repack with --like that it offers
// instead of the update then gives the updated archive byte for byte.
TEST(Documents, ReadmeRoundTripRunsAsPrinted) {
  std::string script;
  bool inBlock = false;
  for (const std::string& line : lines(slftest::readFile(kSourceDir + "/README.md"))) {
    if (line == "```bash") {
      inBlock = true;
    } else if (inBlock && line.rfind("```", 0) == 0) {
      break;
    } else if (inBlock) {
      script += line + "\n";
    }
  }
  ASSERT_NE(script.find("arcpack -v --update faces.slf changed"), std::string::npos) << script;

  slftest::TempDir dir;
  for (const char* archive : {"faces.slf", "tilesets.slf", "bigitems.slf"}) {
    std::filesystem::copy_file(kSourceDir + "/examples/" + archive, dir / archive);
  }
  const std::string programs = std::filesystem::path(ARCDIG_BINARY).parent_path().string() + ":" +
                               std::filesystem::path(ARCPACK_BINARY).parent_path().string();
  slftest::ProcessOptions inside;
  inside.workingDirectory = dir.path();
  const slftest::ProcessResult run =
      slftest::runProcess("/bin/bash", {"-ec", "PATH=" + programs + ":$PATH\n" + script}, inside);
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("replaced fox.sti\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("6 entries, no problems found\n"), std::string::npos) << run.out;
  ASSERT_EQ(runTool({"-o", dir / "faces.slf", "fox.sti", "-d", dir / "check"}).exitStatus, 0);
  EXPECT_EQ(slftest::readFile(dir / "check/fox.sti"), slftest::readFile(dir / "faces-files/ivan.sti"));

  const std::string updated = slftest::readFile(dir / "faces.slf");
  const slftest::ProcessResult repacked =
      slftest::runPacker({"-f", "--like", "faces.slf", "faces.slf", "faces-files"}, inside);
  ASSERT_EQ(repacked.exitStatus, 0) << repacked.err;
  EXPECT_TRUE(slftest::readFile(dir / "faces.slf") == updated);

  // Packed again with -f alone, the folder it was extracted into (whose
  // name is not the base path) keeps the archive's library name and base
  // path, without a warning.
  const auto identity = [](const std::string& path) {
    const slf::SLFArchive archive(path.c_str(), 0, "");
    return std::string(slf::fieldText(archive.header.libraryName)) + "|" +
           std::string(slf::fieldText(archive.header.basePath));
  };
  const std::string original = identity(kSourceDir + "/examples/faces.slf");
  ASSERT_NE(original.find("|faces\\"), std::string::npos) << original;
  const slftest::ProcessResult plain = slftest::runPacker({"-f", "faces.slf", "faces-files"}, inside);
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(identity(dir / "faces.slf"), original);
}

// The README's source layout says where everything goes: every folder of
// src/ has its row. (Which folder may include which is tests/layers.cmake's.)
TEST(Documents, SourceLayoutNamesEveryFolderOfSrc) {
  const std::string readme = slftest::readFile(kSourceDir + "/README.md");
  for (const auto& item : std::filesystem::directory_iterator(kSourceDir + "/src")) {
    if (!item.is_directory()) continue;
    const std::string row = "| `src/" + item.path().filename().string() + "` |";
    EXPECT_NE(readme.find(row), std::string::npos) << row;
  }
}

// The pictures the README shows (![text](path)) are PNG files of the source
// tree, and its Workbench section shows the page's screenshot, which the
// page's test makes (scripts/workbench --screenshot makes it anew).
TEST(Documents, ReadmePicturesArePngFilesInTheSource) {
  const std::string readme = slftest::readFile(kSourceDir + "/README.md");
  std::vector<std::pair<std::size_t, std::string>> pictures;  // where, path
  for (std::size_t at = readme.find("!["); at != std::string::npos; at = readme.find("![", at + 2)) {
    const std::size_t open = readme.find("](", at);
    const std::size_t close = readme.find(')', open);
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << readme.substr(at, 80);
    pictures.emplace_back(at, readme.substr(open + 2, close - open - 2));
  }
  const std::size_t section = readme.find("\n## Workbench\n");
  ASSERT_NE(section, std::string::npos);
  const std::size_t sectionEnd = readme.find("\n## ", section + 1);
  EXPECT_TRUE(std::any_of(pictures.begin(), pictures.end(), [&](const auto& picture) {
    return picture.second == "docs/workbench.png" && picture.first > section && picture.first < sectionEnd;
  })) << "the Workbench section shows docs/workbench.png";
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  for (const auto& [at, picture] : pictures) {
    SCOPED_TRACE(picture);
    ASSERT_TRUE(std::filesystem::is_regular_file(kSourceDir + "/" + picture));
    const std::string bytes = slftest::readFile(kSourceDir + "/" + picture);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(0, 8), signature);
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  }
}

// The README's shell blocks (```sh), each as its lines, comments after " #"
// dropped.
std::vector<std::vector<std::string>> readmeShellBlocks() {
  std::vector<std::vector<std::string>> blocks;
  bool inShell = false;
  for (const std::string& line : lines(slftest::readFile(kSourceDir + "/README.md"))) {
    if (line.rfind("```", 0) == 0) {
      inShell = line == "```sh";
      if (inShell) blocks.emplace_back();
      continue;
    }
    // A pipe into another program runs arcpack alone.
    if (inShell) blocks.back().push_back(line.substr(0, std::min(line.find(" #"), line.find(" | "))));
  }
  return blocks;
}

// The README runs its arcpack examples inside examples/, after the usage
// text's examples have extracted bigitems/ and myfaces/ there.
TEST(Documents, ReadmeArcpackExamplesWorkAsPrintedInsideExamples) {
  slftest::TempDir dir;
  for (const auto& item : std::filesystem::directory_iterator(kSourceDir + "/examples")) {
    std::filesystem::copy_file(item.path(), dir / item.path().filename().string());
  }
  slftest::ProcessOptions inside;
  inside.workingDirectory = dir.path();
  for (const Words& example : slftest::usageExamples()) {
    ASSERT_EQ(runTool(Words(example.begin() + 1, example.end()), inside).exitStatus, 0);
  }

  std::map<std::string, slftest::ProcessResult> results;  // by the line as printed
  for (const auto& block : readmeShellBlocks()) {
    for (const std::string& line : block) {
      Words words = shellWords(line);
      slftest::ProcessOptions options = inside;
      while (!words.empty() && words[0].find('=') != std::string::npos) {
        const std::size_t equals = words[0].find('=');
        options.environment.emplace_back(words[0].substr(0, equals), words[0].substr(equals + 1));
        words.erase(words.begin());
      }
      if (words.empty() || words[0] != "arcpack") continue;
      SCOPED_TRACE(line);
      const slftest::ProcessResult result = slftest::runPacker(Words(words.begin() + 1, words.end()), options);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, "");
      results[line] = result;
    }
  }
  ASSERT_EQ(results.size(), 6u) << "the README's arcpack examples changed; update this test";

  EXPECT_EQ(runTool({"-l", "guns.slf", "*"}, inside).out, "gun01.sti   1300 bytes\ngun02.sti   1400 bytes\n");
  const std::string guns = slftest::readFile(dir / "guns.slf");
  EXPECT_EQ(guns.substr(256, 6), std::string("data\\\0", 6));
  EXPECT_EQ(results["SOURCE_DATE_EPOCH=0 arcpack -v myfaces.slf myfaces"].out,
            "face33\\speck.sti\nspeck.sti\ntalk\\speck.sti\n3 files, 4196 bytes written to 'myfaces.slf'\n");
  const std::string myfacesPath = dir / "myfaces.slf";
  const slf::SLFArchive myfaces(myfacesPath.c_str(), 0, "");
  ASSERT_EQ(myfaces.entries.size(), 3u);
  for (const slf::SLFEntry& entry : myfaces.entries) {
    EXPECT_EQ(slf::entryModified(entry), 116444736000000000ull);  // 1970-01-01 in 100 ns steps since 1601
  }
}

// Install lines work in a root shell, which has no sudo, as well as for an
// ordinary user: `$(command -v sudo)` stands where sudo would. The package
// they install is the one scripts/package names.
TEST(Documents, ReadmeInstallLinesWorkAsRootAndAsAUser) {
  const std::string asRoot = "$(command -v sudo) ";
  int installLines = 0;
  for (const std::string& line : lines(slftest::readFile(kSourceDir + "/README.md"))) {
    for (const char* install : {"apt-get install ", "apt install "}) {
      for (std::size_t at = line.find(install); at != std::string::npos; at = line.find(install, at + 1)) {
        ++installLines;
        EXPECT_TRUE(at >= asRoot.size() && line.compare(at - asRoot.size(), asRoot.size(), asRoot) == 0) << line;
        const std::string package = std::string(install) + "./";
        const std::string named = std::string(install) + "./dist/arcdig_" + ARCDIG_VERSION + "_";
        if (line.compare(at, package.size(), package) == 0) {
          EXPECT_EQ(line.compare(at, named.size(), named), 0) << line;
        }
      }
    }
  }
  EXPECT_GE(installLines, 2);
}

// Every document that names the release names the project's version: the
// first line of readme.txt and the title line of each manual page.
TEST(Documents, ReadmeTxtAndManualPagesNameTheProjectVersion) {
  const std::string version = ARCDIG_VERSION;
  const std::string readme = slftest::readFile(kSourceDir + "/readme.txt");
  EXPECT_EQ(readme.rfind("arcdig " + version + " - ", 0), 0u) << readme.substr(0, readme.find('\r'));
  for (const char* program : {"arcdig", "arcpack", "arcimg"}) {
    const std::string page = slftest::readFile(kSourceDir + "/docs/" + program + ".1");
    const std::string title = page.substr(0, page.find('\n'));
    EXPECT_NE(title.find(std::string("\"") + program + " " + version + "\""), std::string::npos) << title;
  }
}

// The documents that speak of the programs together count them right:
// readme.txt's word for the programs its zip listing names ("Both" for two,
// "All three" for three), and the copyright file's description, which names
// each of them.
TEST(Documents, ReadmeTxtAndCopyrightSpeakOfEveryProgram) {
  const std::string readme = slftest::readFile(kSourceDir + "/readme.txt");
  std::size_t listed = 0;
  for (const std::string& line : lines(readme)) {
    // "  NAME.exe    what it does"
    const std::size_t exe = line.find(".exe ");
    if (line.compare(0, 2, "  ") == 0 && exe != std::string::npos && line.find(' ', 2) == exe + 4) {
      ++listed;
    }
  }
  EXPECT_EQ(listed, 3u) << "programs in the zip listing of readme.txt";
  const std::map<std::size_t, std::string> countWord = {{2, "Both are"}, {3, "All three are"}};
  ASSERT_EQ(countWord.count(listed), 1u);
  EXPECT_NE(readme.find(countWord.at(listed) + " console programs"), std::string::npos);
  for (const auto& [count, word] : countWord) {
    if (count != listed) {
      EXPECT_EQ(readme.find(word + " console programs"), std::string::npos) << word;
    }
  }

  const std::string copyright = slftest::readFile(kSourceDir + "/docs/copyright");
  const std::size_t comment = copyright.find("\nComment: ");
  ASSERT_NE(comment, std::string::npos);
  const std::string description = copyright.substr(comment, copyright.find("\n\n", comment) - comment);
  for (const char* program : {"arcdig", "arcpack", "arcimg"}) {
    EXPECT_NE(description.find(program), std::string::npos) << program << " in" << description;
  }
}

}  // namespace
