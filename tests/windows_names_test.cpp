/*
 * Tables the path components that slf::isWindowsHostileComponent must refuse and those it must
 * pass. It refuses components that reduce to ".." once trailing dots and spaces are dropped. It
 * also refuses device names in any case, with an extension, dots, spaces or a colon after them,
 * including COM and LPT followed by a digit 0 to 9 or a superscript 1, 2 or 3. Lone dots, empty
 * names and names that only contain or resemble a device name pass.
 */
#include <gtest/gtest.h>

#include <string>

#include "slf/windows_names.h"
#include "support/cases.h"

namespace {

// line holds the row's __LINE__ for tracing a failing case.
struct NameCase {
  int line;
  std::string component;
  bool hostile;
};

const NameCase kNames[] = {
    // Reduced to ".." once Windows drops trailing dots and spaces.
    {__LINE__, "..", true},
    {__LINE__, "...", true},
    {__LINE__, ".. ", true},
    {__LINE__, ". .", true},
    {__LINE__, " ..", true},
    {__LINE__, ". . .", true},
    {__LINE__, ".", false},
    {__LINE__, ". ", false},
    {__LINE__, " ", false},
    {__LINE__, "", false},
    {__LINE__, "..x", false},
    {__LINE__, "x..", false},
    {__LINE__, "y..dat", false},
    {__LINE__, ".hidden", false},
    // Devices, in any letter case, with or without an extension.
    {__LINE__, "CON", true},
    {__LINE__, "con", true},
    {__LINE__, "Prn", true},
    {__LINE__, "aux", true},
    {__LINE__, "NUL", true},
    {__LINE__, "con.txt", true},
    {__LINE__, "NUL.tar.gz", true},
    {__LINE__, "CON .txt", true},
    {__LINE__, "con.", true},
    {__LINE__, "con  ", true},
    {__LINE__, "aux:", true},
    {__LINE__, "COM1", true},
    {__LINE__, "com9.log", true},
    {__LINE__, "LPT1", true},
    {__LINE__, "lpt9", true},
    {__LINE__, "COM0", true},
    {__LINE__, "conin$", true},
    {__LINE__, "CONOUT$.txt", true},
    {__LINE__, "COM\xB9", true},  // superscript digits of the 8-bit character set
    {__LINE__, "lpt\xB2.txt", true},
    {__LINE__, "com\xB3", true},
    // Ordinary names that merely resemble them.
    {__LINE__, "console", false},
    {__LINE__, "com10", false},
    {__LINE__, "lpt", false},
    {__LINE__, "comA", false},
    {__LINE__, "com\xB4", false},
    {__LINE__, "nul_x", false},
    {__LINE__, "xcon", false},
    {__LINE__, "icon.sti", false},
    {__LINE__, "auxiliary.dat", false},
};
class WindowsNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(WindowsNames, RefusesWhatWindowsWouldNotStoreAsAName) {
  const NameCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  // The component is quoted in the failure message so that leading and trailing spaces show.
  EXPECT_EQ(slf::isWindowsHostileComponent(c.component), c.hostile) << '"' << c.component << '"';
}
INSTANTIATE_TEST_SUITE_P(Each, WindowsNames, ::testing::ValuesIn(kNames), slftest::CaseLine());

}  // namespace
