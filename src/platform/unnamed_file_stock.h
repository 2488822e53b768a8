// Unnamed files made ahead of need, on a thread of their own.
#pragma once

#include <string>

namespace platform {

// Writing many small files into one folder spends most of its time making
// each file: the file system searches its tables for a free inode. An
// unnamed file (O_TMPFILE) shows nothing in the folder until it is linked
// there, so it can be made before the program knows it will need it. Once
// files are asked for in one folder several times in a row, a thread keeps a
// few unnamed files of that folder ready, on the other processor, while the
// caller writes and links the last one.
//
// Nothing a user can see changes: a file is made as openUnnamedFile makes it
// (mode 0666 less the umask, the caller's owner and group, in that folder),
// and each failure is that of a file made at the moment it was asked for,
// since a file the thread could not make is made again by the caller, who
// then sees the error. Files made and not used vanish when the program ends
// or the caller turns to another folder (they hold no data, only an inode).
// The thread takes no signal.
class UnnamedFileStock {
 public:
  // An unnamed regular file in `folder`, open for writing; -1 with errno set
  // as posix_extras::openUnnamedFile sets it.
  static int take(const std::string& folder);
};

}  // namespace platform
