// Table tests with one test per case: a table's rows are the parameters of
// a TEST_P, each case runs alone under its own name (ctest -R, or
// --gtest_filter=*/name_of_the_case), and a failure names the line of its
// row in the table.
//
// A case type has `int line` as its first field and, as a rule, a `name`
// (slftest::CaseLine names the tests of cases without one); each row starts
// with __LINE__:
//
//   struct RefusalCase { int line; std::string name; ... };
//   const RefusalCase kRefusals[] = {{__LINE__, "missing folder", ...}, ...};
//   CASES_PRINT_AS_THEIR_NAME(RefusalCase)
//   class Refusals : public ::testing::TestWithParam<RefusalCase> {};
//   TEST_P(Refusals, LeaveNothingBehind) {
//     const RefusalCase& c = GetParam();
//     SCOPED_CASE_TRACE(c);
//     ...
//   }
//   INSTANTIATE_TEST_SUITE_P(Each, Refusals, ::testing::ValuesIn(kRefusals), slftest::CaseName());
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace slftest {

// A test name from a case's name: letters and digits as they are, every run
// of other bytes one '_'.
inline std::string testNameOf(std::string_view caseName) {
  std::string name;
  for (const char c : caseName) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "unnamed" : name;
}

// What a failure shows of its case: its name, or "case" for a case without one.
template <class Case>
auto caseTitle(const Case& c) -> decltype(std::string(c.name)) {
  return std::string(c.name);
}
template <class... Case>
std::string caseTitle(const Case&...) {
  return "case";
}

// The name generator of INSTANTIATE_TEST_SUITE_P for cases with a `name`.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return testNameOf(info.param.name);
  }
};

// The name generator for cases without a name of their own: "line_N", N the
// line of the case's row.
struct CaseLine {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return "line_" + std::to_string(info.param.line);
  }
};

}  // namespace slftest

// Failures after this line, in the current scope, name the case's row.
#define SCOPED_CASE_TRACE(c) const ::testing::ScopedTrace caseTrace(__FILE__, (c).line, ::slftest::caseTitle(c))

// Beside a case type: GoogleTest shows a case by its name rather than its
// bytes.
#define CASES_PRINT_AS_THEIR_NAME(Case) \
  [[maybe_unused]] void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
