// Running a part of a test as another account: the unprivileged "nobody" (65534), in a forked child of a
// test program that runs as root.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace testsupport {

constexpr uid_t kOtherAccount = 65534;

// Whether a child of this process can run as the other account and write folder: the process has the right
// to change its user, and the other account can reach the folder.
inline bool AnotherAccountCanWrite(const std::filesystem::path& folder) {
  const pid_t child = fork();
  if (child == -1) return false;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherAccount) != 0 || ::setuid(kOtherAccount) != 0) _exit(1);
    _exit(::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Opens folders to every account (a study's folder both accounts may write) and tells why the other account
// cannot take part here, or "" when it can: this process is not root, or the other account cannot reach them.
inline std::string WhyNoOtherAccount(std::initializer_list<std::filesystem::path> folders) {
  if (::geteuid() != 0) return "the test needs to run a process as another account";
  for (const std::filesystem::path& folder : folders) {
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    if (!AnotherAccountCanWrite(folder))
      return "no process of another account can be run here, or it cannot reach the test's folder";
  }
  return "";
}

}  // namespace testsupport
