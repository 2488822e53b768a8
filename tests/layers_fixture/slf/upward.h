// A format header that reaches up into a front end or down into the
// platform, in either include form, or includes a library it does not name:
// refused. Its own headers, the standard library's and utf8proc: allowed.
#include "pack/pack.h"
#include <pack/pack.h>
#include "platform/platform.h"
#include <platform/platform.h>
#include "slf/format.h"
#include <slf/reader.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>
#include <utf8proc.h>
#include <cstdint>
