// A test program for the console window that is the program's own (a
// double-click, a file dropped on the program): runs the whole run of
// arcdig, arcpack or arcimg as the shipped program does, on the system's
// console, except that the console says the window is the program's own.
// Under wine the shipped programs never see such a window, and they read no
// setting that would pretend one.
//   own_window arcdig|arcpack|arcimg ARGUMENT...
#include <string_view>

#include "arcdig/front.h"
#include "arcimg/arcimg.h"
#include "arcpack/front.h"
#include "platform/platform.h"

namespace {

class OwnWindowConsole final : public platform::Console {
 public:
  explicit OwnWindowConsole(platform::Console& system) : system_(system) {}

  void writeOut(std::string_view text) override { system_.writeOut(text); }
  void flushOut() override { system_.flushOut(); }
  bool outputLost() override { return system_.outputLost(); }
  void writeErr(std::string_view text) override { system_.writeErr(text); }
  platform::TextDisplay outDisplay() const override { return system_.outDisplay(); }
  platform::TextDisplay errDisplay() const override { return system_.errDisplay(); }
  int readKey() override { return system_.readKey(); }
  bool ownsWindow() const override { return true; }

 private:
  platform::Console& system_;
};

}  // namespace

int main(int argc, char** argv) {
  platform::guardStandardStreams();
  if (argc < 2) return 2;
  OwnWindowConsole console(platform::systemConsole());
  platform::FileSystem& fileSystem = platform::systemFileSystem();
  // The program's own arguments, with its name first.
  const int programArgc = argc - 1;
  const char* const* programArgv = argv + 1;
  const std::string_view program = argv[1];
  if (program == "arcdig") return cli::run(programArgc, programArgv, console, fileSystem);
  if (program == "arcpack") return pack::run(programArgc, programArgv, nullptr, console, fileSystem);
  if (program == "arcimg") return img::run(programArgc, programArgv, console, fileSystem);
  return 2;
}
