// What an import says about pictures beside a sidecar that the image does
// not hold as they are: a picture more than the sidecar names, and the
// opaque index-0 pixels (the black outlines the game draws) that an edit
// lost.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "img/arcimg.h"
#include "img/sidecar.h"
#include "sti/sti.h"

namespace img {

// Throws Error when the picture the next sub-image would be named
// by export (NAME-008.png beside the 8 of NAME-000.png to NAME-007.png) lies
// in `folder`: a sidecar names every sub-image, so such a picture would be
// left out without a word.
void refuseExtraPicture(const Sidecar& sidecar, const std::string& folder, platform::FileSystem& fileSystem);

// How many of the plan's opaque index-0 pixels `frame` no longer has: none
// for pixels as split; all when the size changed; else those that no
// longer hold index 0.
std::size_t lostOpaqueZeros(const sti::SubImagePlan& plan, const sti::Frame& frame);

// Warns through `run`, once per picture, about the opaque index-0 pixels the
// edited frames lost.
void warnOfLostOpaqueZeros(const Sidecar& sidecar, const std::vector<sti::Frame>& frames, const std::string& folder,
                           Run& run);

}  // namespace img
