// One front end including another: refused.
#include "arcpack/front.h"
#include "extract/extractor.h"
