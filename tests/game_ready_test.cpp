// The game-ready rules called directly: which loader and which record each
// finding names, the count limit, the build without a Unicode library, and
// the UTF-8 and folding primitives under them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "slf/game_ready.h"
#include "slf/unicode.h"

namespace {

using slf::GameReadyFinding;
using slf::Loaders;
using slf::RecordFacts;
using slf::Severity;

slf::SLFHeader soundHeader(std::size_t records, const std::string& basePath = "maps\\") {
  slf::SLFHeader header{};
  std::snprintf(header.libraryName, sizeof header.libraryName, "%s", "maps.slf");
  std::snprintf(header.basePath, sizeof header.basePath, "%s", basePath.c_str());
  header.entryCount = static_cast<std::int32_t>(records);
  slf::setHeaderDetails(header, header.entryCount, slf::Subdirectories::Absent);
  return header;
}

std::vector<RecordFacts> records(const std::vector<std::string>& names) {
  std::vector<RecordFacts> result;
  for (const std::string& name : names) {
    RecordFacts record;
    record.name = name;
    record.offset = 532;
    record.length = 1;
    result.push_back(record);
  }
  return result;
}

struct Seen {
  Severity severity;
  Loaders loaders;
  int record;  // -1: the header
  bool operator==(const Seen& other) const {
    return severity == other.severity && loaders == other.loaders && record == other.record;
  }
};

std::vector<Seen> seen(const std::vector<GameReadyFinding>& findings) {
  std::vector<Seen> result;
  for (const GameReadyFinding& finding : findings) {
    result.push_back({finding.severity, finding.loaders, finding.record ? static_cast<int>(*finding.record) : -1});
  }
  return result;
}

TEST(GameReady, EachFindingNamesItsLoaderAndRecord) {
  const std::vector<std::string> names = {"A.DAT", "a.dat", "b/x.dat", "b\\x.dat", "c.backup", "b.dat"};
  // The search for b.dat meets b/x.dat, then A.DAT and a.dat, and stops.
  const auto findings = slf::checkGameReady(soundHeader(names.size()), records(names), 4096);
  const std::vector<Seen> expected = {
      {Severity::Note, Loaders::Neither, -1},  // the subdirectory flag
      {Severity::Error, Loaders::Both, 1},
      {Severity::Error, Loaders::CurrentEngine, 3},
      {Severity::Warning, Loaders::OriginalGame, 4},
      {Severity::Error, Loaders::OriginalGame, 5},
  };
  EXPECT_EQ(seen(findings), expected);
}

TEST(GameReady, AtMost65535RecordsInUseAndOnlyThoseCount) {
  std::vector<std::string> names;
  for (int i = 0; i < 65536; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d", i);
    names.emplace_back(name);
  }
  std::vector<RecordFacts> facts = records(names);
  slf::SLFHeader header = soundHeader(facts.size());
  const auto tooMany = slf::checkGameReady(header, facts, 1u << 30);
  ASSERT_EQ(tooMany.size(), 1u);
  EXPECT_EQ(seen({tooMany[0]}), (std::vector<Seen>{{Severity::Error, Loaders::OriginalGame, -1}}));
  EXPECT_EQ(tooMany[0].message.rfind("65536 records in use", 0), 0u);

  facts.back().state = 1;
  const auto enough = slf::checkGameReady(header, facts, 1u << 30);
  for (const GameReadyFinding& finding : enough) EXPECT_EQ(finding.severity, Severity::Note) << finding.message;
}

// The Windows build: names outside ASCII are not folded, and each says so;
// twins under A-Z folding are still found for both loaders.
TEST(GameReady, WithoutAUnicodeLibraryTwinsOutsideAsciiAreNotSought) {
  const std::vector<std::string> names = {"CAF\xC3\x89.txt", "caf\xC3\xA9.txt", "x.dat", "X.DAT"};
  const auto findings =
      slf::checkGameReady(soundHeader(names.size()), records(names), 4096, slf::unavailableUnicodeFolding());
  const std::vector<Seen> expected = {
      {Severity::Warning, Loaders::OriginalGame, 0},
      {Severity::Warning, Loaders::CurrentEngine, 0},
      {Severity::Warning, Loaders::OriginalGame, 1},
      {Severity::Warning, Loaders::CurrentEngine, 1},
      {Severity::Error, Loaders::Both, 3},
  };
  EXPECT_EQ(seen(findings), expected);
  EXPECT_EQ(findings[1].message,
            "not compared with the other names under the current engine's Unicode case folding: this build has no "
            "Unicode library");
}

// The names Windows cannot create, whichever component holds the fault, and
// names close to them that it can.
TEST(GameReady, WindowsNameProblems) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"maps\\a.sti", ""},
      {"maps\\", ""},
      {"", ""},
      {".hidden", ""},
      {"a.b.c", ""},
      {"console.sti", ""},
      {"com10.sti", ""},
      {"lpt", ""},
      {"q?.sti", "'q?.sti' holds '?'"},
      {"d\\a\"b", "'a\"b' holds '\"'"},
      {"pipe|x", "'pipe|x' holds '|'"},
      {"c:x", "'c:x' holds ':'"},
      {"tab\there", "'tab\there' holds a control character"},
      {"dir.\\x.sti", "'dir.' ends in a dot, which Windows drops"},
      {"name.", "'name.' ends in a dot, which Windows drops"},
      {"x\\name ", "'name ' ends in a space, which Windows drops"},
      {"CON", "'CON' is a device name on Windows"},
      {"data\\nul.txt", "'nul.txt' is a device name on Windows"},
      {"Com1.sti", "'Com1.sti' is a device name on Windows"},
      {"lpt9\\x", "'lpt9' is a device name on Windows"},
  };
  for (const auto& [path, problem] : cases) {
    EXPECT_EQ(slf::windowsNameProblem(path).value_or(""), problem) << path;
  }
}

TEST(Unicode, Utf8Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ASCII \x01\x7F", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x84\xAA", true},             // U+212A
      {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
      {"caf\xE9", false},                 // a Latin-1 byte
      {"\xC3", false},                    // cut short
      {"\xE2\x84", false},
      {"\x80", false},                    // a stray continuation byte
      {"\xC0\x80", false},                // overlong NUL
      {"\xE0\x80\xAF", false},            // overlong '/'
      {"\xED\xA0\x80", false},            // a surrogate
      {"\xF4\x90\x80\x80", false},        // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},    // five bytes
      {"\xC3\x28", false},                // second byte not a continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(slf::isValidUtf8(c.text), c.valid);
  }
}

TEST(Unicode, FullCaseFoldingThenNfc) {
  const slf::UnicodeFolding& folding = slf::unicodeFolding();
  if (!folding.available()) GTEST_SKIP() << "this build has no Unicode library";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABC/x", "abc/x"},
      {"CAF\xC3\x89", "caf\xC3\xA9"},       // E acute folds to e acute
      {"cafe\xCC\x81", "caf\xC3\xA9"},      // NFD composes
      {"STRA\xC3\x9F" "E", "strasse"},      // sharp s: full folding
      {"\xE2\x84\xAA", "k"},                // Kelvin sign
      {"\xC4\xB0", "i\xCC\x87"},            // capital I with dot: i and a combining dot, nothing composes them
      {"\xE1\xBE\xB3", "\xCE\xB1\xCE\xB9"},  // alpha with ypogegrammeni: alpha iota
  };
  for (const auto& [text, key] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(folding.foldAndCompose(text), key);
  }
}

}  // namespace
