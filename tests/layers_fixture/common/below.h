// Includes of its own layer and the ones below: allowed.
#include "common/program.h"
#include "platform/platform.h"
