/*
 * Pins down slf::wildcardMatch with a table of patterns and stored names, a comparison with a
 * plain recursive definition on random inputs, and a time bound for many stars. It also checks
 * SLFArchive::find, which appends every matching record to a list. The table fixes the rules: '*'
 * takes any run, backslashes included, and '?' takes exactly one byte. A backslash is an ordinary
 * byte, not an escape, and only ASCII letters match across case.
 */
#include <gtest/gtest.h>

#include <list>
#include <random>
#include <string>

#include "slf/archive.h"
#include "support/cases.h"
#include "support/fake_platform.h"
#include "support/slf_writer.h"

namespace {

// line holds the row's own __LINE__, so a failing case can be traced to its place in the table.
struct MatchCase {
  int line;
  std::string pattern;
  std::string storedName;
  bool matches;
};

// Rows such as '[' against '{' and 0xC9 against 0xE9 differ by 32 like a letter pair and must not
// match, so case folding has to stay limited to A to Z.
const MatchCase kMatches[] = {
    {__LINE__, "", "", true},
    {__LINE__, "", "a", false},
    {__LINE__, "*", "", true},
    {__LINE__, "***", "x", true},
    {__LINE__, "?", "", false},
    {__LINE__, "?", "a", true},
    {__LINE__, "??", "a", false},
    {__LINE__, "a*", "a", true},
    {__LINE__, "a*a", "a", false},
    {__LINE__, "*a", "ab", false},
    {__LINE__, "*?", "", false},
    {__LINE__, "*?", "abc", true},
    {__LINE__, "?*?", "a", false},
    {__LINE__, "*.*", "abc", false},
    {__LINE__, "*.*", ".", true},
    {__LINE__, "*.", "abc.", true},
    {__LINE__, "49\\*", "49\\", true},
    {__LINE__, "49\\*", "49\\sub\\x.sti", true},
    {__LINE__, "49\\*", "49abc", false},
    {__LINE__, "*\\*", "speck.sti", false},
    {__LINE__, "*speck*", "face33\\speck.sti", true},
    {__LINE__, "*.STI", "faces\\speck.sti", true},
    {__LINE__, "gun01.sti", "GUN01.STI", true},
    {__LINE__, "gun01.sti", "gun01.sti.bak", false},
    {__LINE__, "a*b*d", "aXbYd", true},
    {__LINE__, "a*b*d", "aXbYdZ", false},
    {__LINE__, "a*?b", "ab", false},
    {__LINE__, "*a*a*a*", "aa", false},
    {__LINE__, "*a*a*a*", "aaa", true},
    {__LINE__, "[", "{", false},
    {__LINE__, "^", "~", false},
    {__LINE__, "\xC9", "\xE9", false},
    {__LINE__, "a\xC9", "A\xC9", true},
    {__LINE__, "?", "\xE9", true},
    {__LINE__, "?", "\\", true},
    {__LINE__, "?", "*", true},
    {__LINE__, "\\*", "*", false},
    {__LINE__, "\\*", "\\x", true},
    {__LINE__, "*ab", "aab", true},        // the star must give back what it took
    {__LINE__, "a*bc*d", "abcbcxd", true},
};
class PatternLanguage : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternLanguage, MatchesAsWritten) {
  const MatchCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  EXPECT_EQ(slf::wildcardMatch(c.pattern.c_str(), c.storedName.c_str()), c.matches)
      << "pattern '" << c.pattern << "' name '" << c.storedName << "'";
}
INSTANTIATE_TEST_SUITE_P(Each, PatternLanguage, ::testing::ValuesIn(kMatches), slftest::CaseLine());

// The plain definition: the name can be cut into pieces, one per pattern
// element, '*' taking any run, '?' one byte, any other byte one equal byte.
bool referenceMatch(const std::string& pattern, std::size_t p, const std::string& name, std::size_t n) {
  if (p == pattern.size()) return n == name.size();
  if (pattern[p] == '*') {
    // take starts at n, so the star may take nothing, and goes up to name.size(), so it may take
    // all the rest.
    for (std::size_t take = n; take <= name.size(); ++take) {
      if (referenceMatch(pattern, p + 1, name, take)) return true;
    }
    return false;
  }
  // A non-star element needs a byte left, so '?' fails on an empty name.
  if (n == name.size()) return false;
  const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  if (pattern[p] != '?' && fold(pattern[p]) != fold(name[n])) return false;
  return referenceMatch(pattern, p + 1, name, n + 1);
}

// A fixed seed repeats the same inputs on every run. Names may hold '*', '?' and '\\', which must
// be matched as plain bytes, and both alphabets mix letter cases. Lengths start at 0, so empty
// patterns and names are covered.
TEST(WildcardMatch, AgreesWithThePlainDefinitionOnRandomInputs) {
  std::mt19937 random(20011110);
  const std::string patternBytes = "ab*?A\\";
  const std::string nameBytes = "abAB\\*?";
  for (int round = 0; round < 20000; ++round) {
    std::string pattern;
    std::string name;
    const auto patternLength = random() % 8;
    const auto nameLength = random() % 10;
    for (unsigned i = 0; i < patternLength; ++i) pattern += patternBytes[random() % patternBytes.size()];
    for (unsigned i = 0; i < nameLength; ++i) name += nameBytes[random() % nameBytes.size()];
    ASSERT_EQ(slf::wildcardMatch(pattern, name), referenceMatch(pattern, 0, name, 0))
        << "pattern '" << pattern << "' name '" << name << "'";
  }
}

TEST(WildcardMatch, ManyStarRunsOnLongNamesStayFast) {
  // Backtracking over every star would need minutes here.
  const std::string name(255, 'a');
  // With no 'b' in the name every call must fail, which drives the matcher through all the stars.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_FALSE(slf::wildcardMatch("*a*a*a*a*a*a*b", name.c_str()));
  }
  EXPECT_TRUE(slf::wildcardMatch("*a*a*a*a*a*a*", name.c_str()));
}

TEST(Find, AppendsCopiesInStoredOrderWithoutTouchingEarlierElements) {
  slftest::FakeFileSystem fileSystem;
  slftest::Member trailing;
  // A 12-byte name field with bytes after its terminator; matching goes by the text before the 0.
  trailing.name = std::string("Dup.sti\0junk", 12);
  trailing.data = "3";
  fileSystem.addFile("a.slf", slftest::SlfWriter()
                                  .add("dup.sti", "1")
                                  .add("other\\x.dat", "22")
                                  .add("DUP.STI", "333")
                                  .add("", "")
                                  .add(trailing)
                                  .build());
  slf::SLFArchive archive("a.slf", 0, "", fileSystem);

  std::list<slf::SLFEntry> matches;
  // A search with no match leaves the list as it was.
  archive.find("nothing", matches);
  EXPECT_TRUE(matches.empty());

  // find appends. The first search adds the three case variants of dup.sti, and the second adds
  // all five records after them, the empty name included.
  archive.find("dup.sti", matches);
  archive.find("*", matches);
  std::vector<std::string> names;
  for (const slf::SLFEntry& entry : matches) names.emplace_back(slf::fieldText(entry.name));
  EXPECT_EQ(names, (std::vector<std::string>{"dup.sti", "DUP.STI", "Dup.sti", "dup.sti", "other\\x.dat",
                                             "DUP.STI", "", "Dup.sti"}));
  // The copy carries the bytes after the terminator unchanged.
  EXPECT_EQ(std::string(matches.back().name, 12), std::string("Dup.sti\0junk", 12));
  // The copy's length is that of the member's data, "3".
  EXPECT_EQ(matches.back().length, 1);
}

}  // namespace
