/*
 * Parses arcimg's arguments into a CommandLine in a single pass. Words that are not options are
 * collected in order, and each option is applied to the result at once and remembered as given.
 * finish then takes the command from the first word, checks every given option against that
 * command and checks the operands. The first error ends the pass with Command::Error and its
 * message; -h and --version also end it by setting a command, so finish and its checks are
 * skipped.
 */
#include "img/command_line.h"

#include <cstdint>

#include "img/names.h"

namespace img {

const std::string_view kUsage =
    "Usage: arcimg info [-a ARCHIVE] IMAGE...\n"
    "  or:  arcimg export [-a ARCHIVE] [-d DIR] [-f] [-v] IMAGE...\n"
    "  or:  arcimg import [-o OUT] [-f] [-v] [--remap] NAME.sti.json...\n"
    "  or:  arcimg import -o OUT [-f] [-v] PNG...\n"
    "Show the STI images of the game JA2 as PNG files and turn PNG files back into\n"
    "STI images. An image exported and imported again without an edit comes back\n"
    "byte for byte.\n"
    "\n"
    "  info    print each IMAGE's header and one line per sub-image\n"
    "  export  write each IMAGE as PNG files (NAME.png, or NAME-000.png, ... for\n"
    "          several sub-images), NAME.sti.json with what PNG cannot hold, and\n"
    "          index.html, a page that shows every image exported\n"
    "  import  rebuild each STI file from NAME.sti.json and its PNG files (OUT is\n"
    "          NAME.sti by default), or make a new one from PNG files\n"
    "\n"
    "  -a, --archive=ARCHIVE  take the images from the SLF archive ARCHIVE: each\n"
    "                         IMAGE is a pattern (* and ?, letter case ignored)\n"
    "                         matched against its stored names ending in .sti\n"
    "  -d, --directory=DIR    export into DIR (default: the current folder); an\n"
    "                         archive's member goes to its stored path below DIR\n"
    "  -o, --output=OUT       import into the STI file OUT\n"
    "  -f, --force            replace existing output files\n"
    "  -v, --verbose          print the name of each file written\n"
    "      --remap            import RGB or RGBA pictures by giving each colour\n"
    "                         its exact palette entry (alpha 0: transparent)\n"
    "  -h, --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "\n"
    "Exit status: 0 when every image was handled, 1 otherwise.\n";

namespace {

enum class OptionId { Archive, Directory, Output, Force, Verbose, Remap, Help, Version };

// The commands an option serves, as a bit set.
constexpr unsigned kInfo = 1u << static_cast<unsigned>(Command::Info);
constexpr unsigned kExport = 1u << static_cast<unsigned>(Command::Export);
constexpr unsigned kImport = 1u << static_cast<unsigned>(Command::Import);

// One row of the option table; commands holds the kInfo, kExport and kImport bits of the commands
// that accept the option.
struct KnownOption {
  char shortName;  // '\0' when there is none
  std::string_view longName;
  bool takesValue;
  OptionId id;
  unsigned commands;
};

// Both parsers match names exactly, so a long name cannot be abbreviated; each short and long name
// appears once here.
constexpr KnownOption kOptions[] = {
    {'a', "archive", true, OptionId::Archive, kInfo | kExport},
    {'d', "directory", true, OptionId::Directory, kExport},
    {'o', "output", true, OptionId::Output, kImport},
    {'f', "force", false, OptionId::Force, kExport | kImport},
    {'v', "verbose", false, OptionId::Verbose, kExport | kImport},
    {'\0', "remap", false, OptionId::Remap, kImport},
    {'h', "help", false, OptionId::Help, kInfo | kExport | kImport},
    {'\0', "version", false, OptionId::Version, kInfo | kExport | kImport},
};

// Options may come before the command word, so each one applied is kept until finish knows the
// command to check it against.
struct Given {
  const KnownOption* option;
  std::string spelling;  // as typed, for messages: "-a" or "--archive"
};

class Parser {
 public:
  Parser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  CommandLine parse() {
    bool optionsEnded = false;
    for (next_ = 1; next_ < argc_ && !stopped(); ++next_) {
      const std::string_view argument(argv_[next_]);
      // An empty argument, a lone "-" and anything after "--" are words: "arcimg info -- -x" gives
      // the operand "-x".
      if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
        words_.emplace_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument[1] == '-') {
        parseLong(argument.substr(2));
      } else {
        parseShortGroup(argument.substr(1));
      }
    }
    if (!stopped()) finish();
    return std::move(result_);
  }

 private:
  // The pass goes on only while the command is Error and no message is set; an error message, or a
  // command set by -h or --version, stops it.
  bool stopped() const { return result_.command != Command::Error || !result_.error.empty(); }

  void failWith(std::string message) {
    result_.command = Command::Error;
    result_.error = std::move(message);
  }

  // Splits at the first '=': "--archive=a.slf" gives name "archive" and value "a.slf", and
  // "--archive=" gives an empty value.
  void parseLong(std::string_view text) {
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const KnownOption* option = nullptr;
    for (const KnownOption& known : kOptions) {
      if (known.longName == name) option = &known;
    }
    const std::string spelling = "--" + std::string(name);
    // The message quotes the text as typed, with any "=value" included.
    if (option == nullptr) return failWith("unrecognized option '--" + std::string(text) + "'");
    if (!option->takesValue) {
      if (equals == std::string_view::npos) return apply(*option, spelling, std::string());
      return failWith("option '" + spelling + "' doesn't allow an argument");
    }
    if (equals != std::string_view::npos) return apply(*option, spelling, std::string(text.substr(equals + 1)));
    // With no '=', the value is the next argument, taken even when it starts with '-'.
    if (next_ + 1 >= argc_) return failWith("option '" + spelling + "' requires an argument");
    apply(*option, spelling, argv_[++next_]);
  }

  // Letters of one argument are options in turn: "-fv" applies -f then -v. A letter that takes a
  // value ends the group, taking the rest of it ("-adir" gives "dir") or else the next argument.
  void parseShortGroup(std::string_view group) {
    for (std::size_t i = 0; i < group.size() && !stopped(); ++i) {
      const KnownOption* option = nullptr;
      for (const KnownOption& known : kOptions) {
        if (known.shortName != '\0' && known.shortName == group[i]) option = &known;
      }
      if (option == nullptr) return failWith(std::string("invalid option -- '") + group[i] + "'");
      const std::string spelling = std::string("-") + group[i];
      if (!option->takesValue) {
        apply(*option, spelling, std::string());
        continue;
      }
      if (i + 1 < group.size()) return apply(*option, spelling, std::string(group.substr(i + 1)));
      if (next_ + 1 >= argc_) return failWith(std::string("option requires an argument -- '") + group[i] + "'");
      return apply(*option, spelling, argv_[++next_]);
    }
  }

  // A repeated option overwrites the earlier value, but every use is added to given_ and checked
  // in finish.
  void apply(const KnownOption& option, const std::string& spelling, std::string value) {
    given_.push_back({&option, spelling});
    switch (option.id) {
      case OptionId::Archive:
        result_.archive = std::move(value);
        break;
      case OptionId::Directory:
        result_.directory = std::move(value);
        break;
      case OptionId::Output:
        result_.output = std::move(value);
        break;
      case OptionId::Force:
        result_.force = true;
        break;
      case OptionId::Verbose:
        result_.verbose = true;
        break;
      case OptionId::Remap:
        result_.remap = true;
        break;
      case OptionId::Help:
        result_.command = Command::Help;
        break;
      case OptionId::Version:
        result_.command = Command::Version;
        break;
    }
  }

  void finish() {
    if (words_.empty()) return failWith("missing command (info, export or import)");
    const std::string& word = words_.front();
    if (word == "info") {
      result_.command = Command::Info;
    } else if (word == "export") {
      result_.command = Command::Export;
    } else if (word == "import") {
      result_.command = Command::Import;
    } else {
      return failWith("unknown command '" + word + "' (info, export or import)");
    }
    // Operands are all words after the command word, wherever options stood: "-f export a.sti"
    // exports a.sti with force.
    result_.operands.assign(words_.begin() + 1, words_.end());
    // The command's bit, built as kInfo and its fellows are, so "-o" with "info" fails because the
    // Output row lacks kInfo.
    const unsigned command = 1u << static_cast<unsigned>(result_.command);
    for (const Given& given : given_) {
      if ((given.option->commands & command) == 0) {
        return failWith("option '" + given.spelling + "' cannot be used with '" + word + "'");
      }
    }
    checkOperands(word);
  }

  // Every command needs an operand; only import also checks what its operands are.
  void checkOperands(const std::string& word) {
    const std::vector<std::string>& operands = result_.operands;
    if (operands.empty()) {
      return failWith(result_.command == Command::Import ? "missing NAME.sti.json or PNG files after 'import'"
                                                         : "missing IMAGE after '" + word + "'");
    }
    if (result_.command != Command::Import) return;
    // The first operand chooses the mode: when it is a sidecar name, every operand must be one;
    // otherwise the operands are taken as PNG files, whose names are not checked here.
    if (isSidecarName(operands.front())) {
      // Several sidecars each go to their own default OUT.
      if (operands.size() > 1 && result_.output) return failWith("extra operand '" + operands[1] + "' (with -o, one NAME.sti.json)");
      for (const std::string& operand : operands) {
        if (!isSidecarName(operand)) return failWith("not a sidecar '" + operand + "' (NAME.sti.json expected)");
      }
    } else {
      // PNG files alone give no name for the output, and --remap needs a sidecar's palette.
      if (!result_.output) return failWith("missing -o OUT: a new image from PNG files needs a name");
      if (result_.remap) return failWith("option '--remap' needs NAME.sti.json, whose palette it maps onto");
    }
  }

  int argc_;
  const char* const* argv_;
  // Index of the argument being read; the option parsers advance it when they take a value from
  // the next argument.
  int next_ = 1;
  std::vector<std::string> words_;
  std::vector<Given> given_;
  CommandLine result_;
};

}  // namespace

// A fresh Parser for each call, since its state belongs to one pass.
CommandLine parseCommandLine(int argc, const char* const* argv) { return Parser(argc, argv).parse(); }

}  // namespace img
