// The picture format needs nothing but the standard library: even what every
// program shares is refused.
#include <common/program.h>
#include "sti/sti.h"
#include <vector>
