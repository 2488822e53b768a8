// The option scanner that arcpack and arcimg share, on a table of its own:
// what it finds, in which order, with which values, where it stops, and the
// words of its errors. What the options mean is each program's, tested with
// the program.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "common/options.h"
#include "support/cases.h"

namespace {

constexpr int kHelp = 9;  // the reader stops the reading at this option

constexpr common::OptionSpec kOptions[] = {
    {'a', "all", common::OptionValue::None, 0},
    {'n', "name", common::OptionValue::Required, 1},
    {'\0', "check", common::OptionValue::Optional, 2},
    {'o', "opt", common::OptionValue::Optional, 3},
    {'s', "", common::OptionValue::None, 4},
    {'h', "help", common::OptionValue::None, kHelp},
};

// Writes down what the scanner reports: an option as its spelling and its
// value ("-n x", "--name=x" when joined with '='), an operand in quotes.
class Transcript final : public common::OptionReader {
 public:
  bool option(const common::FoundOption& found) override {
    std::string entry = found.spelling;
    if (found.value) entry += (found.afterEquals ? "=" : " ") + *found.value;
    entries.push_back(entry);
    return found.option.id != kHelp;
  }
  bool operand(std::string_view argument) override {
    entries.push_back("'" + std::string(argument) + "'");
    return true;
  }
  std::vector<std::string> entries;
};

struct ScanCase {
  int line;
  std::string name;
  std::vector<std::string> arguments;
  std::string expected;  // the transcript's entries joined by " | ", then "error: MESSAGE"
  std::string alias = "/?";  // stands for --help
};

const ScanCase kCases[] = {
    {__LINE__, "options and operands in the order given", {"x", "-a", "y", "--all"}, "'x' | -a | 'y' | --all"},
    {__LINE__, "grouped flags", {"-aas"}, "-a | -a | -s"},
    {__LINE__, "value joined to the last of a group", {"-anfoo"}, "-a | -n foo"},
    {__LINE__, "value as the next argument whatever it looks like", {"-n", "--", "-n", "-a"}, "-n -- | -n -a"},
    {__LINE__, "long value after equals or as the next argument", {"--name=x", "--name", "--all"},
     "--name=x | --name --all"},
    {__LINE__, "empty value after equals", {"--name=", "--name=a=b"}, "--name= | --name=a=b"},
    {__LINE__, "optional value only after equals", {"--check", "x", "--check=y"}, "--check | 'x' | --check=y"},
    {__LINE__, "short option with an optional value takes one as if required", {"-o", "x", "-oy"}, "-o x | -o y"},
    {__LINE__, "double dash ends the options", {"-a", "--", "-a", "--", "--all"}, "-a | '-a' | '--' | '--all'"},
    {__LINE__, "dash alone and empty argument are operands", {"-", ""}, "'-' | ''"},
    {__LINE__, "a stop leaves the rest unread, even of a group", {"-ahx", "--bogus"}, "-a | -h"},
    {__LINE__, "a stop by a long option", {"x", "--help", "-x"}, "'x' | --help"},
    {__LINE__, "alias before the double dash", {"x", "/?", "-x"}, "'x' | /?"},
    {__LINE__, "alias after the double dash is an operand", {"--", "/?"}, "'/?'"},
    {__LINE__, "empty alias matches nothing", {"", "/?"}, "'' | '/?'", ""},
    {__LINE__, "unknown short option", {"-a", "-x", "y"}, "-a | error: invalid option -- 'x'"},
    {__LINE__, "unknown short option within a group", {"-ax", "y"}, "-a | error: invalid option -- 'x'"},
    {__LINE__, "unknown long option with its value", {"--bogus=1"}, "error: unrecognized option '--bogus=1'"},
    {__LINE__, "no abbreviations", {"--nam", "x"}, "error: unrecognized option '--nam'"},
    {__LINE__, "empty long name", {"--=x"}, "error: unrecognized option '--=x'"},
    {__LINE__, "third dash", {"---all"}, "error: unrecognized option '---all'"},
    {__LINE__, "flag given a value", {"--all=1"}, "error: option '--all' doesn't allow an argument"},
    {__LINE__, "long value missing", {"x", "--name"}, "'x' | error: option '--name' requires an argument"},
    {__LINE__, "short value missing", {"-an"}, "-a | error: option requires an argument -- 'n'"},
};
CASES_PRINT_AS_THEIR_NAME(ScanCase)
class OptionScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(OptionScan, FindsOptionsAndOperandsInOrder) {
  const ScanCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  std::vector<const char*> argv{"program"};
  for (const std::string& argument : c.arguments) argv.push_back(argument.c_str());
  Transcript transcript;
  const std::optional<std::string> error = common::scanOptions(
      static_cast<int>(argv.size()), argv.data(), kOptions, std::size(kOptions), transcript, {c.alias, kHelp});
  std::string written;
  for (const std::string& entry : transcript.entries) written += (written.empty() ? "" : " | ") + entry;
  if (error) written += (written.empty() ? "error: " : " | error: ") + *error;
  EXPECT_EQ(written, c.expected);
}
INSTANTIATE_TEST_SUITE_P(Each, OptionScan, ::testing::ValuesIn(kCases), slftest::CaseName());

}  // namespace
