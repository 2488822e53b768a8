/*
 * Reads one command line against a program's option table: scanOptions builds a Scanner and runs
 * scan, which sends each argument to the alias, operand, long-option or short-group path; those
 * look the option up in the table by a linear search and hand what they find to the reader through
 * report. Three members are shared by every path: next_ is the argument being read, and a path
 * that takes its value from the following argument advances it so that argument is not read again;
 * stopped_ is set when the reader returns false; error_ holds the first error. Either of the last
 * two ends the scan.
 */
#include "common/options.h"

namespace common {
namespace {

class Scanner {
 public:
  Scanner(int argc, const char* const* argv, const OptionSpec* options, std::size_t count, OptionReader& reader,
          OptionAlias alias)
      : argc_(argc), argv_(argv), options_(options), count_(count), reader_(reader), alias_(alias) {}

  std::optional<std::string> scan() {
    bool optionsEnded = false;
    // next_ is a member so that scanLong and scanShortGroup can step it past a value they took;
    // the loop's own increment then moves to the argument after that value.
    for (next_ = 1; next_ < argc_ && !stopped_ && !error_; ++next_) {
      const std::string_view argument(argv_[next_]);
      // The alias is tested before the dash checks, so an argument like "/?" is not taken as an
      // operand; after "--" it is an operand like any other.
      if (!optionsEnded && !alias_.argument.empty() && argument == alias_.argument) {
        scanAlias(argument);
      } else if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
        stopped_ = !reader_.operand(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument[1] == '-') {
        scanLong(argument.substr(2));
      } else {
        scanShortGroup(argument.substr(1));
      }
    }
    return error_;
  }

 private:
  const OptionSpec* findShort(char name) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (options_[i].shortName != '\0' && options_[i].shortName == name) return &options_[i];
    }
    return nullptr;
  }

  const OptionSpec* findLong(std::string_view name) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (!options_[i].longName.empty() && options_[i].longName == name) return &options_[i];
    }
    return nullptr;
  }

  void report(const OptionSpec& option, std::string spelling, std::optional<std::string> value,
              bool afterEquals = false) {
    // A false answer from the reader sets stopped_, which ends both the short-group loop and the
    // loop in scan.
    stopped_ = !reader_.option(FoundOption{option, std::move(spelling), std::move(value), afterEquals});
  }

  void fail(std::string message) { error_ = std::move(message); }

  void scanAlias(std::string_view argument) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (options_[i].id == alias_.id) return report(options_[i], std::string(argument), std::nullopt);
    }
  }

  // `text` is what follows "--".
  void scanLong(std::string_view text) {
    // With no '=', find gives npos and substr keeps the whole text as the name. For "--dir=out"
    // the name is "dir" and the value "out"; "--dir=" gives an empty value, still with afterEquals
    // true.
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const OptionSpec* option = findLong(name);
    if (option == nullptr) return fail("unrecognized option '--" + std::string(text) + "'");
    std::string spelling = "--" + std::string(name);
    if (option->value == OptionValue::None) {
      if (equals == std::string_view::npos) return report(*option, std::move(spelling), std::nullopt);
      return fail("option '" + spelling + "' doesn't allow an argument");
    }
    if (equals != std::string_view::npos) {
      return report(*option, std::move(spelling), std::string(text.substr(equals + 1)), true);
    }
    // An optional value is only ever joined: "--name value" reports no value and leaves "value" to
    // be read as the next argument.
    if (option->value == OptionValue::Optional) return report(*option, std::move(spelling), std::nullopt);
    if (next_ + 1 >= argc_) return fail("option '" + spelling + "' requires an argument");
    // The pre-increment consumes the value here, so scan's loop skips it.
    report(*option, std::move(spelling), std::string(argv_[++next_]));
  }

  // `group` is what follows "-": one or more short options, the last of
  // which may have its value joined.
  void scanShortGroup(std::string_view group) {
    // For "-fvdout" where only d takes a value: f and v are reported as flags, then d takes "out",
    // the rest of the group, and the loop ends.
    for (std::size_t i = 0; i < group.size() && !stopped_; ++i) {
      const OptionSpec* option = findShort(group[i]);
      if (option == nullptr) return fail(std::string("invalid option -- '") + group[i] + "'");
      std::string spelling = std::string("-") + group[i];
      if (option->value == OptionValue::None) {
        report(*option, std::move(spelling), std::nullopt);
        continue;
      }
      if (i + 1 < group.size()) return report(*option, std::move(spelling), std::string(group.substr(i + 1)));
      if (next_ + 1 >= argc_) return fail(std::string("option requires an argument -- '") + group[i] + "'");
      return report(*option, std::move(spelling), std::string(argv_[++next_]));
    }
  }

  int argc_;
  const char* const* argv_;
  const OptionSpec* options_;
  std::size_t count_;
  OptionReader& reader_;
  OptionAlias alias_;
  int next_ = 1;
  bool stopped_ = false;
  std::optional<std::string> error_;
};

}  // namespace

std::optional<std::string> scanOptions(int argc, const char* const* argv, const OptionSpec* options,
                                       std::size_t count, OptionReader& reader, OptionAlias alias) {
  return Scanner(argc, argv, options, count, reader, alias).scan();
}

}  // namespace common
