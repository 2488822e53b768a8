/*
 * Hands the arguments, SOURCE_DATE_EPOCH (null when unset), and the system console and file system
 * to pack::run, whose result is the exit status.
 */
#include <cstdlib>

#include "arcpack/front.h"

int main(int argc, char** argv) {
  platform::guardStandardStreams();
  return pack::run(argc, argv, std::getenv("SOURCE_DATE_EPOCH"), platform::systemConsole(),
                   platform::systemFileSystem());
}
