// A format header that reaches up into a front end, in either include form:
// refused.
#include "pack/pack.h"
#include <pack/pack.h>
#include "slf/format.h"
#include <slf/reader.h>
#include <sys/stat.h>
