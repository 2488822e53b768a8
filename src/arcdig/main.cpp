/*
 * Entry point: runs arcdig on the system's console and file system.
 */
#include "arcdig/front.h"

int main(int argc, char** argv) {
  platform::guardStandardStreams();
  return cli::run(argc, argv, platform::systemConsole(), platform::systemFileSystem());
}
