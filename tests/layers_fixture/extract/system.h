// The system's own headers outside the platform layer: refused.
#include <unistd.h>
#include <string>
