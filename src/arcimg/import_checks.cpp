/*
 * Refuses an import when the sidecar's folder holds the picture export would name next.
 */
#include "arcimg/import_checks.h"

#include "arcimg/rebuild.h"

namespace img {

void refuseExtraPicture(const Sidecar& sidecar, const std::string& folder, platform::FileSystem& fileSystem) {
  // Any kind other than Missing, a folder included, is refused.
  if (fileSystem.status(folder + extraPictureName(sidecar)) == platform::PathKind::Missing) return;
  throw extraPictureError(sidecar, folder);
}

}  // namespace img
