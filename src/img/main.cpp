/*
 * Runs arcimg on the system's console and file system.
 */
#include "img/arcimg.h"

int main(int argc, char** argv) {
  return img::run(argc, argv, platform::systemConsole(), platform::systemFileSystem());
}
