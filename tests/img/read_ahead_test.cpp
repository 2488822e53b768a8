// Reading an import's inputs ahead, on a fake file system whose reader for
// the other thread the test can hold at a file: each picture asked for is
// the one at its path, whichever thread read it and in whatever order.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "arcimg/read_ahead.h"
#include "platform/png.h"
#include "support/fake_platform.h"

namespace {

// An indexed picture three pixels high and `width` wide: the width tells
// the files apart.
std::string pngOfWidth(std::uint32_t width) {
  platform::PngPicture picture;
  picture.width = width;
  picture.height = 3;
  picture.colour = platform::PngPicture::Colour::Indexed;
  picture.palette = {{0, 0, 0}, {200, 40, 30}};
  picture.samples.assign(std::size_t{width} * 3, 1);
  const std::vector<std::uint8_t> bytes = platform::encodePng(picture);
  return std::string(bytes.begin(), bytes.end());
}

// The thread cannot read the sidecar, so the import reads it and tells the
// thread its pictures; the thread is then held at the first picture, and
// the import, waiting for it, reads the nine after it itself.
TEST(ImportReadAhead, PicturesReadWhileTheThreadIsHeldComeBackInOrder) {
  slftest::FakeFileSystem files;
  files.offersReaderForAnotherThread = true;
  files.addFile("s.sti.json", "not a sidecar");
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < 10; ++i) {
    names.push_back("p" + std::to_string(i) + ".png");
    files.addFile(names.back(), pngOfWidth(10 + i));
  }
  std::promise<void> held;
  files.threadReaderOpens = [&held](const std::string& path) {
    if (path != "p0.png") return;
    held.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };

  const std::vector<std::string> sidecars{"s.sti.json"};
  img::ReadAhead ahead(sidecars, files);
  EXPECT_FALSE(ahead.sidecar(0, sidecars[0]));
  ahead.sidecarReadHere(0, sidecars[0], names);
  ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the thread never began the first picture";
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    const img::NamedPicture picture = ahead.picture(0, i, names[i]);
    EXPECT_EQ(picture.path, names[i]);
    EXPECT_EQ(picture.picture.width, 10 + i) << names[i];
  }
  // Each read once: the first by the thread, the nine after it here.
  std::uint64_t nine = 0;
  for (std::size_t i = 1; i < names.size(); ++i) nine += files.contents(names[i]).size();
  EXPECT_EQ(files.bytesRead, nine);
}

}  // namespace
