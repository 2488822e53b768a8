// arcimg as built, against inputs that try to break it: sidecar edits that
// would give a broken image, and the names one run writes (collisions,
// names that are not UTF-8, a page's name taken by a folder, links).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sti/sti.h"
#include "run_img.h"
#include "support/process.h"
#include "support/slf_writer.h"
#include "support/sti_writer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using slftest::readFile;
using slftest::writeFile;

using imgtest::runImg;
using imgtest::withLineFeeds;

// The sidecar text with sub-image `index`'s "dataOffset" set to `value`.
std::string withDataOffset(std::string text, std::size_t index, std::uint32_t value) {
  const std::string key = "\"dataOffset\":";
  std::size_t at = text.find(key);
  for (std::size_t i = 0; i < index && at != std::string::npos; ++i) at = text.find(key, at + 1);
  EXPECT_NE(at, std::string::npos);
  at += key.size();
  const std::size_t end = text.find(',', at);
  return text.replace(at, end - at, std::to_string(value));
}

struct OffsetEdit {
  std::size_t subImage;
  std::size_t takesOffsetOf;  // the sub-image whose stored data offset it is given
  int shift;                  // added to that offset
};

// Shapes a fuzzer of sidecars found to import "ok" into a file arcimg then
// refuses: sub-images sharing or overlapping their data. Import either
// refuses, naming the image, or writes one that info and export take.
TEST(ArcimgImportChecks, ASidecarNeverGivesAnImageThatIsRefusedLater) {
  const std::string original = stitest::sampleSti8();
  const sti::Image parsed = sti::parse(reinterpret_cast<const std::uint8_t*>(original.data()), original.size());
  const std::vector<std::vector<OffsetEdit>> cases = {
      {{1, 0, 0}},             // the second on the first's data
      {{1, 0, 1}},             // the second starting inside the first's
      {{0, 1, 0}},             // the first moved onto the second's
      {{0, 2, 0}, {1, 2, 0}},  // three on one stretch
      {{2, 1, 3}},             // the third overlapping the second's end
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    slftest::TempDir dir;
    writeFile(dir / "guy.sti", original);
    ASSERT_EQ(runImg({"export", "guy.sti"}, dir.path()).exitStatus, 0);
    std::string sidecar = readFile(dir / "guy.sti.json");
    for (const OffsetEdit& edit : cases[c]) {
      const auto offset = static_cast<std::uint32_t>(std::int64_t{parsed.subImages[edit.takesOffsetOf].dataOffset} + edit.shift);
      sidecar = withDataOffset(sidecar, edit.subImage, offset);
    }
    writeFile(dir / "guy.sti.json", sidecar);
    const slftest::ProcessResult imported = runImg({"import", "-o", "new.sti", "guy.sti.json"}, dir.path());
    if (imported.exitStatus != 0) {
      EXPECT_EQ(imported.exitStatus, 1);
      EXPECT_EQ(imported.err.rfind("arcimg: Can't make image 'new.sti': sub-image ", 0), 0u) << imported.err;
      EXPECT_FALSE(slftest::pathExists(dir / "new.sti"));
      continue;
    }
    const slftest::ProcessResult info = runImg({"info", "new.sti"}, dir.path());
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    const slftest::ProcessResult exported = runImg({"export", "-d", "again", "new.sti"}, dir.path());
    EXPECT_EQ(exported.exitStatus, 0) << exported.err;
  }
}

// One run's files never share a path: a.sti's a-000.png and a-000.sti's own
// are told apart (also with -f, run twice), a member under a folder named
// index.html is refused and the page written, and a name that is not UTF-8
// comes back from its sidecar byte for byte.
TEST(ArcimgNames, EveryFileOfARunHasItsOwnPathAndNamesComeBack) {
  const std::string latin1 = "b\xe4r.sti";
#ifdef _WIN32
  // Windows stores the name in UTF-16, decoded from the ANSI code page
  // (Latin-1 here); the test's listing spells it back in UTF-8.
  const std::string listedLatin1 = "b\xc3\xa4r";
#else
  const std::string listedLatin1 = "b\xe4r";
#endif
  slftest::TempDir dir;
  slftest::SlfWriter archive;
  archive.libraryName("pics.slf").basePath("pics\\");
  archive.add("a.sti", stitest::sampleSti8());
  archive.add("a-000.sti", stitest::sampleSti16());
  archive.add("A-001.STI", stitest::sampleSti16());
  archive.add("index.html\\x.sti", stitest::sampleSti16());
  archive.add(latin1, stitest::sampleSti16());
  archive.writeTo(dir / "pics.slf");

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const slftest::ProcessResult result = runImg({"export", "-f", "-a", "pics.slf", "-d", "out", "*"}, dir.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "arcimg: Path taken by another file of this run 'out/index.html/x.sti.json'\n"
              "Export this image on its own, with -d to another folder.\n");
    EXPECT_EQ(slftest::listTree(dir / "out"),
              "A-001.STI.json\nA-001~1.png\na-000.png\na-000.sti.json\na-000~1.png\na-001.png\na-002.png\na-003.png\n"
              "a.gpl\na.sti.json\n" + listedLatin1 + ".png\n" + listedLatin1 + ".sti.json\nindex.html\n");
  }
  EXPECT_NE(readFile(dir / "out/b\xe4r.sti.json").find("\"file\":\"b%E4r.png\""), std::string::npos);
  const std::string page = readFile(dir / "out/index.html");
  EXPECT_NE(page.find("a-000~1.png"), std::string::npos);

  const slftest::ProcessResult imported =
      runImg({"import", "out/a.sti.json", "out/a-000.sti.json", "out/A-001.STI.json", "out/" + latin1 + ".json"},
             dir.path());
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  EXPECT_TRUE(readFile(dir / "out/a.sti") == stitest::sampleSti8());
  EXPECT_TRUE(readFile(dir / "out/a-000.sti") == stitest::sampleSti16());
  EXPECT_TRUE(readFile(dir / "out/A-001.STI") == stitest::sampleSti16());
  EXPECT_TRUE(readFile(dir / ("out/" + latin1)) == stitest::sampleSti16());
}

#ifndef _WIN32
// A link that leads nowhere where the sidecar goes is found before any PNG
// file is written.
TEST(ArcimgNames, ADanglingLinkAtAnOutputIsFoundBeforeWriting) {
  slftest::TempDir dir;
  writeFile(dir / "guy.sti", stitest::sampleSti8());
  fs::create_directory(dir / "out");
  fs::create_symlink(dir / "nowhere/guy.sti.json", dir / "out/guy.sti.json");
  const slftest::ProcessResult result = runImg({"export", "-d", "out", "guy.sti"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "arcimg: Can't open file 'out/guy.sti.json'\n");
  EXPECT_EQ(slftest::listTree(dir / "out"), "guy.sti.json\n");
}
#endif

}  // namespace
