// A format header that reaches up into a front end: refused.
#include "pack/pack.h"
#include "slf/format.h"
