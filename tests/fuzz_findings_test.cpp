// Cases the fuzz targets found, kept as ordinary tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slf/archive.h"
#include "support/cases.h"
#include "support/fake_platform.h"
#include "support/slf_writer.h"

namespace {

using slftest::FakeFileSystem;
using slftest::SlfWriter;

std::string extractUnderBasePath(FakeFileSystem& fileSystem, const std::string& basePath, const std::string& name) {
  fileSystem.addFile("test.slf", SlfWriter().basePath(basePath).add(name, "x").build());
  slf::SLFArchive archive("test.slf", 0, "", fileSystem);
  try {
    archive.extract(archive.entries.front());
  } catch (const slf::SLFError& error) {
    return error.message;
  }
  return "";
}

// A stored base path is joined to the name with nothing between, so a base
// and a name that are each harmless can make a ".." or a reserved component
// together.
struct JoinedCase {
  int line;
  std::string name;
  std::string basePath, storedName, error;
};
CASES_PRINT_AS_THEIR_NAME(JoinedCase)
const JoinedCase kJoinedCases[] = {
    {__LINE__, "dot and dot backslash make a parent", ".", ".\\x", "Unsafe path '..\\x'"},
    {__LINE__, "dot and dot slash make a parent", ".", "./x", "Unsafe path '../x'"},
    {__LINE__, "a parent inside the base path", "a\\.", ".\\..x", "Unsafe path 'a\\..\\..x'"},
    {__LINE__, "halves of a device name", "co", "n\\x", "Unsafe path 'con\\x'"},
    {__LINE__, "a.. is an ordinary name", "a.", ".\\x", ""},
    {__LINE__, "dot x is an ordinary name", ".", "x", ""},
};
class JoinedPaths : public ::testing::TestWithParam<JoinedCase> {};

TEST_P(JoinedPaths, AreCheckedAsJoined) {
  const JoinedCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  FakeFileSystem fileSystem;
  fileSystem.windowsNames = true;  // where device names are reserved
  EXPECT_EQ(extractUnderBasePath(fileSystem, c.basePath, c.storedName), c.error);
}
INSTANTIATE_TEST_SUITE_P(FuzzFindings, JoinedPaths, ::testing::ValuesIn(kJoinedCases), slftest::CaseName());

}  // namespace
