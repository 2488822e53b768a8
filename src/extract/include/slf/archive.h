// arcdig's archive under the name its front end includes it by. The class
// opens files, so it is declared in the extraction room (extract/archive.h),
// not in the format's room, which this folder's name echoes.
#pragma once

#include "extract/archive.h"
