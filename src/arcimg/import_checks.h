// What an import says about pictures beside a sidecar that the image does
// not hold: a picture more than the sidecar names. (The opaque index-0
// pixels an edit lost are sti::lostOpaqueZeros'.)
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "arcimg/arcimg.h"
#include "arcimg/sidecar.h"
#include "sti/sti.h"

namespace img {

// Throws Error when the picture the next sub-image would be named
// by export (NAME-008.png beside the 8 of NAME-000.png to NAME-007.png) lies
// in `folder`: a sidecar names every sub-image, so such a picture would be
// left out without a word.
void refuseExtraPicture(const Sidecar& sidecar, const std::string& folder, platform::FileSystem& fileSystem);

}  // namespace img
