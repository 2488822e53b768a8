/*
 * Parses arcimg's arguments with the shared option scanner, which calls the Parser back for each
 * option and operand it finds. The Parser records each option with its spelling and applies its
 * value to the result at once. After the scan, finish takes the first operand as the command word,
 * checks every option given against the commands it serves, and then checks the operands for that
 * command. An error, --help or --version stops the parse, and the first failure found is the one
 * reported.
 */
#include "arcimg/command_line.h"

#include <cstdint>
#include <iterator>

#include "common/options.h"
#include "arcimg/names.h"

namespace img {

const std::string_view kUsage =
    "Usage: arcimg info [-a ARCHIVE] IMAGE...\n"
    "  or:  arcimg export [-a ARCHIVE] [-d DIR] [-f] [-v] IMAGE...\n"
    "  or:  arcimg import [-o OUT] [-f] [-v] [--remap] NAME.sti.json...\n"
    "  or:  arcimg import -o OUT [-f] [-v] [--palette=FILE] PNG...\n"
    "Show the STI images of the game JA2 as PNG files and turn PNG files back into\n"
    "STI images. An image exported and imported again without an edit comes back\n"
    "byte for byte.\n"
    "\n"
    "  info    print each IMAGE's header and one line per sub-image\n"
    "  export  write each IMAGE as PNG files (NAME.png, or NAME-000.png, ... for\n"
    "          several sub-images), NAME.sti.json with what PNG cannot hold,\n"
    "          NAME.gpl with an 8-bit image's palette (a GIMP palette), and\n"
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
    "      --palette=FILE     make the new image with the palette of FILE (an\n"
    "                         8-bit STI image or a GIMP palette, .gpl), every\n"
    "                         picture's colours mapped onto it\n"
    "  -h, --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "\n"
    "Exit status: 0 when every image was handled, 1 otherwise.\n";

namespace {

enum OptionId : int { Archive, Directory, Output, Force, Verbose, Remap, Palette, Help, Version };

// Options with '\0' as their letter are the ones the usage lists only in their long form.
constexpr common::OptionSpec kOptions[] = {
    {'a', "archive", common::OptionValue::Required, Archive},
    {'d', "directory", common::OptionValue::Required, Directory},
    {'o', "output", common::OptionValue::Required, Output},
    {'f', "force", common::OptionValue::None, Force},
    {'v', "verbose", common::OptionValue::None, Verbose},
    {'\0', "remap", common::OptionValue::None, Remap},
    {'\0', "palette", common::OptionValue::Required, Palette},
    {'h', "help", common::OptionValue::None, Help},
    {'\0', "version", common::OptionValue::None, Version},
};

// Commands as bits of a set.
constexpr unsigned kInfo = 1u << static_cast<unsigned>(Command::Info);
// Given Command's order Info, Export, Import, these bits are 1, 2 and 4; finish builds the same
// bit for the parsed command.
constexpr unsigned kExport = 1u << static_cast<unsigned>(Command::Export);
constexpr unsigned kImport = 1u << static_cast<unsigned>(Command::Import);

// The commands an option serves.
unsigned commandsOf(OptionId id) {
  switch (id) {
    case Archive:
      return kInfo | kExport;
    case Directory:
      return kExport;
    case Output:
    case Remap:
    case Palette:
      return kImport;
    case Force:
    case Verbose:
      return kExport | kImport;
    case Help:
    case Version:
      break;
  }
  return kInfo | kExport | kImport;  // --help and --version: every command
}

struct Given {
  OptionId id;
  std::string spelling;  // as typed, for messages: "-a" or "--archive"
};

// The scanner calls option and operand back on this reader; all parse state lives in the fields
// below, so each Parser serves one parse.
class Parser final : private common::OptionReader {
 public:
  Parser(int argc, const char* const* argv, std::string_view systemHelp)
      : argc_(argc), argv_(argv), systemHelp_(systemHelp) {}

  CommandLine parse() {
    if (std::optional<std::string> error =
            common::scanOptions(argc_, argv_, kOptions, std::size(kOptions), *this, {systemHelp_, Help})) {
      failWith(std::move(*error));
    } else if (!stopped()) {
      finish();
    }
    return std::move(result_);
  }

 private:
  // The result starts as Error with an empty message, and that pair means the parse is still
  // running. Help or Version changes the command, and failWith sets a message; either one counts
  // as stopped.
  bool stopped() const { return result_.command != Command::Error || !result_.error.empty(); }

  void failWith(std::string message) {
    result_.command = Command::Error;
    result_.error = std::move(message);
  }

  bool option(const common::FoundOption& found) override {
    const auto id = static_cast<OptionId>(found.option.id);
    // Every option is recorded, even a repeated one, so finish can check each option against the
    // command.
    given_.push_back({id, found.spelling});
    // Options without a value get an empty string.
    apply(id, found.value.value_or(std::string()));
    // apply never fails, so this returns false only after Help or Version.
    return !stopped();
  }

  // Operands are kept in order, with the command word first.
  bool operand(std::string_view argument) override {
    words_.emplace_back(argument);
    return true;
  }

  // A repeated option keeps its last value: "-d a -d b" exports into b.
  void apply(OptionId id, std::string value) {
    switch (id) {
      case Archive:
        result_.archive = std::move(value);
        break;
      case Directory:
        result_.directory = std::move(value);
        break;
      case Output:
        result_.output = std::move(value);
        break;
      case Force:
        result_.force = true;
        break;
      case Verbose:
        result_.verbose = true;
        break;
      case Remap:
        result_.remap = true;
        break;
      case Palette:
        result_.palette = std::move(value);
        break;
      case Help:
        result_.command = Command::Help;
        break;
      case Version:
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
    result_.operands.assign(words_.begin() + 1, words_.end());
    // For 'export', this is 1 << 1 = 2.
    const unsigned command = 1u << static_cast<unsigned>(result_.command);
    for (const Given& given : given_) {
      // Example: "-a" with import gives 3 & 4 = 0, so the error is "option '-a' cannot be used
      // with 'import'".
      if ((commandsOf(given.id) & command) == 0) {
        return failWith("option '" + given.spelling + "' cannot be used with '" + word + "'");
      }
    }
    checkOperands(word);
  }

  void checkOperands(const std::string& word) {
    const std::vector<std::string>& operands = result_.operands;
    if (operands.empty()) {
      return failWith(result_.command == Command::Import ? "missing NAME.sti.json or PNG files after 'import'"
                                                         : "missing IMAGE after '" + word + "'");
    }
    // info and export need only one or more operands.
    if (result_.command != Command::Import) return;
    // The first operand decides which form of import this is, and every other operand must match
    // it.
    if (isSidecarName(operands.front())) {
      // Several sidecars each go to their own default OUT.
      if (result_.palette) {
        return failWith("option '--palette' is for new images from PNG files: a sidecar holds its image's palette");
      }
      // With -o there is one output file, so only one sidecar is allowed: "a.sti.json b.sti.json
      // -o x.sti" is refused at the second operand.
      if (operands.size() > 1 && result_.output) return failWith("extra operand '" + operands[1] + "' (with -o, one NAME.sti.json)");
      for (const std::string& operand : operands) {
        if (!isSidecarName(operand)) return failWith("not a sidecar '" + operand + "' (NAME.sti.json expected)");
      }
    } else {
      // Without a sidecar there is no name to derive the output from.
      if (!result_.output) return failWith("missing -o OUT: a new image from PNG files needs a name");
      if (result_.remap) return failWith("option '--remap' needs NAME.sti.json, whose palette it maps onto");
    }
  }

  int argc_;
  const char* const* argv_;
  std::string_view systemHelp_;
  std::vector<std::string> words_;
  std::vector<Given> given_;
  CommandLine result_;
};

}  // namespace

// A fresh Parser for each call, since its state is not reset.
CommandLine parseCommandLine(int argc, const char* const* argv, std::string_view systemHelp) {
  return Parser(argc, argv, systemHelp).parse();
}

}  // namespace img
