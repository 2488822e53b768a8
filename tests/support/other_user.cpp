/*
 * Copies given files into a shared temporary folder and runs them as the nobody user through
 * setpriv. The constructor decides up front whether that can work: it needs root, setpriv, and
 * execute permission for nobody on every folder leading to the copies. run refuses to start
 * otherwise.
 */
#include "support/other_user.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace slftest {
namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Follows POSIX precedence: an owner gets only the owner bit and a group member only the group
// bit, even if the others bit would allow passage.
bool mayPass(const struct stat& folder, uid_t user, gid_t group) {
  if (folder.st_uid == user) return (folder.st_mode & S_IXUSR) != 0;
  if (folder.st_gid == group) return (folder.st_mode & S_IXGRP) != 0;
  return (folder.st_mode & S_IXOTH) != 0;
}

// Keeps the permission and special bits in four octal digits: a directory mode of 040755 gives
// "0755".
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string whyUnreachable(const std::string& path, uid_t user, gid_t group) {
  std::error_code error;
  const fs::path resolved = fs::canonical(path, error);
  if (error) return "cannot resolve " + path;
  fs::path folder;
  // Walks from the root one component at a time and stops at the first component that is not a
  // folder, so a file at the end of the path is not checked.
  for (const fs::path& part : resolved) {
    folder /= part;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return "cannot inspect " + folder.string();
    if (!S_ISDIR(info.st_mode)) break;
    if (!mayPass(info, user, group)) {
      return "user " + std::to_string(user) + " may not pass " + folder.string() + " (mode " +
             octal(info.st_mode) + ")";
    }
  }
  return "";
}

// The folder is opened to mode 0755 so that others may enter and list it. Each copy is made
// executable by all and overwrites an earlier copy of the same name.
OtherUser::OtherUser(const std::vector<std::string>& files) {
  ::chmod(shared_.path().c_str(), 0755);
  for (const std::string& file : files) {
    const std::string copy = copyOf(file);
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
  }
  if (::geteuid() != 0) {
    unavailable_ = "needs root to become another user";
  } else if (!pathExists(kSetpriv)) {
    unavailable_ = "no setpriv to drop root's privileges";
  } else {
    unavailable_ = whyUnreachable(shared_.path());
  }
}

// Only the file name is kept, so two files with the same name in different folders share one copy.
std::string OtherUser::copyOf(const std::string& file) const {
  return shared_ / fs::path(file).filename().string();
}

ProcessResult OtherUser::run(const std::string& program, const std::vector<std::string>& arguments,
                             const ProcessOptions& options) const {
  // Running is refused with std::logic_error whenever the constructor recorded a reason.
  if (!unavailable_.empty()) throw std::logic_error("cannot run as another user: " + unavailable_);
  std::vector<std::string> command = {"--reuid=" + std::to_string(kNobodyUser),
                                      "--regid=" + std::to_string(kNobodyGroup), "--clear-groups",
                                      copyOf(program)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runProcess(kSetpriv, command, options);
}

}  // namespace slftest
