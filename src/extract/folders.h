// The folders on an output path, made as extraction makes them.
#pragma once

#include <string>

#include "extract/known_output.h"
#include "platform/platform.h"

namespace slf {

// Creates every missing directory on `outputPath` (all before its last
// separator), one level at a time. A drive prefix ("C:\" or "C:/") is never
// queried or created; a separator at the very start of the walk stays part
// of the first component. Folders this run has already found or made (as
// `known` records) are not asked about again. Throws SLFError
// ("Can't create directory '...'").
void createDirectories(const std::string& outputPath, platform::FileSystem& fileSystem, KnownOutput& known);

}  // namespace slf
