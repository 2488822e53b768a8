/*
 * Holds the checks an import makes on its PNG files against their sidecar. refuseExtraPicture
 * stops an import when a picture exists past the last one the sidecar names. lostOpaqueZeros
 * counts the recorded opaque index-0 pixels that a changed picture no longer keeps, and
 * warnOfLostOpaqueZeros reports that count for each sub-image.
 */
#include "img/import_checks.h"

#include "img/names.h"

namespace img {

void refuseExtraPicture(const Sidecar& sidecar, const std::string& folder, platform::FileSystem& fileSystem) {
  const std::size_t count = sidecar.files.size();
  // This is the name a picture would get as sub-image number `count`, were there one more
  // sub-image.
  const std::string extra = pngName(stemOf(sidecar.image), count, count + 1);
  const std::string path = folder + extra;
  // Any path kind other than Missing, a folder too, refuses the import.
  if (fileSystem.status(path) == platform::PathKind::Missing) return;
  throw Error{"Picture '" + path + "' is not in the image: its sidecar names " + std::to_string(count) +
                  (count == 1 ? " sub-image" : " sub-images"),
              "Import takes no new sub-image: remove or rename the picture, or make a new image from the PNG "
              "files with 'arcimg import -o OUT PNG...'."};
}

std::size_t lostOpaqueZeros(const sti::SubImagePlan& plan, const sti::Frame& frame) {
  std::size_t recorded = 0;
  for (const sti::PixelRange& range : plan.opaqueZeros) recorded += range.count;
  // When nothing was recorded, or the pixels still match the plan's digest, there is nothing lost
  // and the scan is skipped.
  if (recorded == 0 || sti::pixelDigest(frame) == plan.digest) return 0;
  // Once a picture is resized, the recorded positions no longer fit, so every recorded pixel
  // counts as lost.
  if (frame.width != plan.header.width || frame.height != plan.header.height) return recorded;
  std::size_t lost = 0;
  for (const sti::PixelRange& range : plan.opaqueZeros) {
    // The bound is computed in 64 bits, so first + count cannot overflow. Pixels past the frame's
    // end count as lost; for a range of first 10 and count 3 over indices 0, 5, 0, one pixel is
    // lost.
    for (std::uint64_t pixel = range.first; pixel < std::uint64_t{range.first} + range.count; ++pixel) {
      if (pixel >= frame.indices.size() || frame.indices[pixel] != 0) ++lost;
    }
  }
  return lost;
}

void warnOfLostOpaqueZeros(const Sidecar& sidecar, const std::vector<sti::Frame>& frames, const std::string& folder,
                           Run& run) {
  // Both bounds are kept, so a frame without a plan, or a plan without a frame, is skipped.
  for (std::size_t i = 0; i < frames.size() && i < sidecar.blueprint.subImages.size(); ++i) {
    const sti::SubImagePlan& plan = sidecar.blueprint.subImages[i];
    const std::size_t lost = lostOpaqueZeros(plan, frames[i]);
    if (lost == 0) continue;
    std::size_t recorded = 0;
    for (const sti::PixelRange& range : plan.opaqueZeros) recorded += range.count;
    const bool resized = frames[i].width != plan.header.width || frames[i].height != plan.header.height;
    run.warn("'" + folder + sidecar.files[i] + "' loses " + std::to_string(lost) + " of its " +
             std::to_string(recorded) + " opaque index-0 pixels, which the game draws black (" +
             (resized ? "the picture changed size" : "they no longer hold index 0") + ")");
  }
}

}  // namespace img
