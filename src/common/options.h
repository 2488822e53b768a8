// The GNU-style reading of a command line that arcpack and arcimg share.
// Options and operands come in any order until "--", after which every
// argument is an operand; "-" alone is an operand too. A long option is
// "--name", "--name=value" or "--name value"; short options group (-fv),
// and the last of a group may take its value joined (-dout) or as the next
// argument (-d out). A value taken from the next argument is taken whatever
// it looks like ("-o --" gives "--"). Each program keeps its own table of
// options and what they mean; the scanner only finds them, in order, and
// words the errors of their spelling as GNU getopt does.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common {

enum class OptionValue {
  None,      // a flag: "--name=value" is an error
  Required,  // joined to the option or the next argument
  Optional,  // only joined with '=' (--name=value); a short option of this
             // kind takes its value as Required does
};

struct OptionSpec {
  char shortName;             // '\0' when there is none
  std::string_view longName;  // empty when there is none
  OptionValue value;
  int id;  // the program's own meaning of the option; the scanner passes it on
};

// One option as the scanner found it.
struct FoundOption {
  const OptionSpec& option;
  std::string spelling;              // as typed, for messages: "-a" or "--archive"
  std::optional<std::string> value;  // none for a flag, or an optional value not given
  bool afterEquals;                  // the value came joined with '=' (--name=value)
};

// What a program does with what the scanner finds. Returning false ends the
// reading there (--help, --version): nothing after it is read, not even the
// rest of a group of short options.
class OptionReader {
 public:
  virtual bool option(const FoundOption& found) = 0;
  virtual bool operand(std::string_view argument) = 0;

 protected:
  ~OptionReader() = default;
};

// An argument that, wherever it stands before "--", is the option of the
// table with the given id as a whole: the system's own way to ask for help
// ("/?" on Windows). It never matches when empty.
struct OptionAlias {
  std::string_view argument;
  int id = 0;
};

// Reads argv[1] to argv[argc - 1] against the `count` options at `options`,
// telling `reader` of each option and operand in the order given. Returns
// the message of the first argument that is wrong ("invalid option -- 'x'",
// "option '--force' doesn't allow an argument", ...), where the reading
// stops; nothing when every argument was read or the reader stopped it.
std::optional<std::string> scanOptions(int argc, const char* const* argv, const OptionSpec* options,
                                       std::size_t count, OptionReader& reader, OptionAlias alias = {});

}  // namespace common
