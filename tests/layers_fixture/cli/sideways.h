// One front end including another: refused.
#include "pack/front.h"
#include "extract/extractor.h"
