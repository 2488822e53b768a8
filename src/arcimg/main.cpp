/*
 * Guards the standard streams, then runs img::run on the system console and file system.
 */
#include "arcimg/arcimg.h"

int main(int argc, char** argv) {
  platform::guardStandardStreams();
  return img::run(argc, argv, platform::systemConsole(), platform::systemFileSystem());
}
