#include <gtest/gtest.h>
#include "platform/png.h"
