// POSIX only: running the built programs as another user, as root can
// (through setpriv). The checkout, and with it the build tree, may lie in a
// folder only root may enter, so what that user needs (the programs, a
// library to preload) is copied into a temporary folder it may read, and
// every folder on the way to it is checked.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace slftest {

constexpr uid_t kNobodyUser = 65534;
constexpr gid_t kNobodyGroup = 65534;

// The first folder on the way to `path` (`path` itself included when it is
// a folder) that `user` of `group` may not pass, with its mode, as a reason
// to show; "" when every one lets it through. Links are resolved first.
std::string whyUnreachable(const std::string& path, uid_t user = kNobodyUser, gid_t group = kNobodyGroup);

class OtherUser {
 public:
  // Copies each of `files` (by its file name) into a fresh folder that
  // everyone may read; the copies may be read and run by all.
  explicit OtherUser(const std::vector<std::string>& files);

  // Why the other user cannot run the copies here ("" when it can): not
  // root, no setpriv, or a folder on the way that it may not pass.
  const std::string& unavailable() const { return unavailable_; }

  // The path of the copy of `file`, one of those given to the constructor.
  std::string copyOf(const std::string& file) const;

  // Runs the copy of `program` as the other user (its own group, no others).
  ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                    const ProcessOptions& options = {}) const;

 private:
  TempDir shared_;
  std::string unavailable_;
};

}  // namespace slftest
