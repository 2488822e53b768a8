// arcpack run on the in-memory platform: the fixture its unit tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arcpack/front.h"
#include "slf/archive.h"
#include "support/fake_platform.h"
#include "support/slf_writer.h"

namespace slftest {

// 2001-11-10 12:00:00 UTC as a FILETIME.
constexpr std::uint64_t kNovember2001 = 126498672000000000ull;

// A record holding `data`, with the given time and state (0: in use).
inline Member member(std::string name, std::string data, std::uint64_t modified, std::uint8_t state = 0) {
  Member result;
  result.name = std::move(name);
  result.data = std::move(data);
  result.details = entryDetails(state, modified);
  return result;
}

class PackFixture : public ::testing::Test {
 protected:
  // Runs arcpack on the fake file system with a fresh console, which keeps
  // the display and the window the test set.
  int pack(const std::vector<std::string>& arguments, const char* sourceDateEpoch = nullptr) {
    const platform::TextDisplay display = console.display;
    const bool ownWindow = console.ownWindow;
    console = FakeConsole();
    console.display = display;
    console.ownWindow = ownWindow;
    std::vector<const char*> argv{"arcpack"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return pack::run(static_cast<int>(argv.size()), argv.data(), sourceDateEpoch, console, fileSystem);
  }
  void addFile(const std::string& path, std::string contents, std::uint64_t modified = kNovember2001) {
    fileSystem.addFile(path, std::move(contents));
    fileSystem.setModified(path, modified);
  }
  std::vector<std::string> storedNames(const std::string& archivePath) {
    slf::SLFArchive archive(archivePath.c_str(), 0, "", fileSystem);
    std::vector<std::string> names;
    for (const slf::SLFEntry& entry : archive.entries) names.emplace_back(slf::fieldText(entry.name));
    return names;
  }
  // The file system's log lines that begin with `prefix`.
  std::vector<std::string> logLines(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : fileSystem.log) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  FakeFileSystem fileSystem;
  FakeConsole console;
  pack::Run run{console, fileSystem};  // for the steps called one by one
};

}  // namespace slftest
