// arcimg as built, on hostile inputs made in the test: its peak memory
// (the child's maximum resident size) stays within what the output can need,
// and running out of memory is a message with status 1, never a crash.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/sti_writer.h"
#include "support/temp_dir.h"

#ifndef ARCDIG_SANITIZED
namespace {

using slftest::readFile;
using slftest::writeFile;

struct Measured {
  int status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;
  std::uint64_t peakBytes = 0;
  std::string err;
};

// Runs arcimg in `folder` with `arguments`, its address space limited to
// `addressLimit` bytes when that is not 0.
Measured runMeasured(const std::vector<std::string>& arguments, const std::string& folder,
                     std::uint64_t addressLimit = 0) {
  const std::string errPath = folder + "/stderr.txt";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (!freopen(errPath.c_str(), "w", stderr)) _exit(126);
    if (addressLimit != 0) {
      const rlimit limit{addressLimit, addressLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(ARCIMG_BINARY)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(ARCIMG_BINARY, argv.data());
    _exit(127);
  }
  Measured result;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.peakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  result.err = readFile(errPath);
  return result;
}

constexpr std::uint64_t kMiB = 1u << 20;

// Status 0, or status 1 with a message.
void expectHandled(const Measured& result) {
  EXPECT_EQ(result.signal, 0);
  EXPECT_TRUE(result.status == 0 || (result.status == 1 && result.err.rfind("arcimg: ", 0) == 0))
      << result.status << ": " << result.err;
}

void runPython(const std::string& script) {
  const std::string command = "/usr/bin/python3 -c '" + script + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << script;
}

// 1-bit grey PNG files with transparency, 65535 pixels wide, of about 100 KB
// as an attacker writes them: one deflated as tightly as zeros go (12,800
// rows), one of 390 rows padded with text to 100 KB, so that the most its
// size allows is decoded. A decoder makes four bytes a pixel of them; import
// stays within 200 MiB. A 2 KB 1-bit indexed picture of 4000 x 4000 (saved by
// Pillow) is taken.
TEST(ArcimgMemory, HostilePngFilesStayWithinTheirBound) {
  slftest::TempDir dir;
  runPython(
      "import os, struct, zlib\n"
      "from PIL import Image\n"
      "os.chdir(\"" + dir.path() + "\")\n"
      "def chunk(kind, data):\n"
      "    return struct.pack(\">I\", len(data)) + kind + data + struct.pack(\">I\", zlib.crc32(kind + data))\n"
      "def grey(name, rows, pad):\n"
      "    packer = zlib.compressobj(9)\n"
      "    row = bytes(8193)\n"
      "    data = b\"\".join(packer.compress(row) for _ in range(rows)) + packer.flush()\n"
      "    head = struct.pack(\">IIBBBBB\", 65535, rows, 1, 0, 0, 0, 0)\n"
      "    text = chunk(b\"tEXt\", b\"pad\\0\" + b\"x\" * pad) if pad else b\"\"\n"
      "    open(name, \"wb\").write(b\"\\x89PNG\\r\\n\\x1a\\n\" + chunk(b\"IHDR\", head) + text +\n"
      "        chunk(b\"tRNS\", struct.pack(\">H\", 0)) + chunk(b\"IDAT\", data) + chunk(b\"IEND\", b\"\"))\n"
      "grey(\"tall.png\", 12800, 0)\n"
      "grey(\"wide.png\", 390, 100000)\n"
      "small = Image.new(\"P\", (4000, 4000), 0)\n"
      "small.putpalette([0, 0, 0, 255, 255, 255])\n"
      "small.save(\"small.png\", bits=1)\n");
  EXPECT_GT(readFile(dir / "tall.png").size(), 90000u);
  for (const auto& [name, status] : {std::pair<std::string, int>{"tall.png", 1}, {"wide.png", 0}}) {
    SCOPED_TRACE(name);
    const Measured result = runMeasured({"import", "-f", "-o", "new.sti", name}, dir.path());
    expectHandled(result);
    EXPECT_EQ(result.status, status);
    EXPECT_LE(result.peakBytes, 200 * kMiB);
  }
  EXPECT_LT(readFile(dir / "small.png").size(), 4000u);
  const Measured small = runMeasured({"import", "-o", "small.sti", "small.png"}, dir.path());
  EXPECT_EQ(small.status, 0) << small.err;
}

// A sidecar of 10 MB padded with values, or nested deep, is read within
// 100 MiB and three times its size, and refused; with too little memory to
// read it, the message is "Out of memory".
TEST(ArcimgMemory, HostileSidecarsStayWithinTheirBound) {
  slftest::TempDir dir;
  writeFile(dir / "guy.sti", stitest::sampleSti8());
  ASSERT_EQ(runMeasured({"export", "guy.sti"}, dir.path()).status, 0);
  const std::string sidecar = readFile(dir / "guy.sti.json");
  const std::size_t tenMegabytes = 10 * kMiB;
  std::string values = "\"pad\": [";
  while (values.size() < tenMegabytes) values += "0,";
  values += "0],\n\t\"format\"";
  std::string flat = sidecar;
  flat.replace(flat.find("\"format\""), 8, values);
  std::string deep = sidecar;
  deep.replace(deep.find("\"format\""), 8, "\"pad\": " + std::string(tenMegabytes, '['));
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"flat", flat}, {"deep", deep}}) {
    SCOPED_TRACE(name);
    writeFile(dir / "guy.sti.json", text);
    const Measured result = runMeasured({"import", "-f", "guy.sti.json"}, dir.path());
    expectHandled(result);
    EXPECT_EQ(result.status, 1);
    EXPECT_LE(result.peakBytes, 100 * kMiB + 3 * text.size());
  }
  writeFile(dir / "guy.sti.json", flat);
  const Measured starved = runMeasured({"import", "-f", "guy.sti.json"}, dir.path(), 48 * kMiB);
  EXPECT_EQ(starved.signal, 0);
  EXPECT_EQ(starved.status, 1);
  EXPECT_EQ(starved.err, "arcimg: Out of memory\n");
}

// A valid STI of about 1 MB holding one transparent 65535 x 2000 sub-image
// exports within 100 MiB: its picture is decoded and encoded a row at a time,
// never held whole (131 MB of indices, and as much again for its marks).
TEST(ArcimgMemory, WideImageExportsWithinItsBound) {
  slftest::TempDir dir;
  stitest::SubImage wide;
  wide.width = 65535;
  wide.height = 2000;
  wide.indices.assign(std::size_t{wide.width} * wide.height, 0);
  const std::string file = stitest::StiWriter().add(std::move(wide)).build();
  EXPECT_LT(file.size(), 1100000u);
  writeFile(dir / "wide.sti", file);
  const Measured result = runMeasured({"export", "wide.sti"}, dir.path());
  expectHandled(result);
  EXPECT_EQ(result.status, 0);
  EXPECT_LE(result.peakBytes, 100 * kMiB);
  // The picture is all there: its header's size (after the signature, the
  // chunk's length and type) is the sub-image's.
  const std::string png = readFile(dir / "wide.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(16, 8), std::string("\x00\x00\xff\xff\x00\x00\x07\xd0", 8));
}

}  // namespace
#endif
