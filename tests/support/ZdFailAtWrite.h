// A write the system refuses once, as a full disk or a failing device does for a moment: a forked child runs a
// body under trace, and the n-th of its writes to a file counted (a write, positioned or vectored write,
// truncation or flush to disk on a descriptor of a file in a folder; never a terminal, pipe or device) fails
// with the error given, once (or it and as many writes right after it as asked). The writes before and after
// go through, so a caller that writes the same bytes again succeeds. Only the writes between the body's calls of
// CountWrites(true) and CountWrites(false) count. An open that would write a file (a disk out of inodes, a quota
// on files) or a rename (a folder another account owns) can be refused the same way.
#pragma once

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ChildChecks.h"
#include "ZdTracedChild.h"

namespace testsupport {

enum class FailedRun {
  kFailedOnce,    // the n-th write failed (and those asked after it); the body went on and ended
  kFinished,      // the body made fewer writes and ended
  kNotTraceable,  // the system allows no tracing here
  kBroken,        // the child ended by a signal, or tracing failed (a test failure is added)
};

struct FailedRunEnd {
  FailedRun run;
  int exitStatus;  // the body's answer, when the child ended normally
};

// For the body: the writes from here on count (true), or no longer count (false).
inline void CountWrites(bool on) { syscall(on ? SYS_getppid : SYS_getpgrp); }

// Whether descriptor fd of process pid is open on a file in a folder.
inline bool IsFolderFileOf(pid_t pid, unsigned long long fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/fd/%llu", static_cast<int>(pid), fd);
  char target[PATH_MAX];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return target[0] == '/' && std::strncmp(target, "/dev/", 5) != 0 && std::strncmp(target, "/proc/", 6) != 0;
}

// The system calls a run can refuse: writes to a file (a write, positioned or vectored write, truncation or flush
// to disk), opens that may create or write a file (a journal, an undo file, a temporary), and renames (a new file
// put in place of an old one).
enum class RefusedCall { kWrite, kOpenToWrite, kRename };

inline bool IsOpenToWriteCall(long nr, const auto& args) {
  constexpr unsigned long kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
#if defined(SYS_open)
  if (nr == SYS_open) return (args[1] & kWriting) != 0;
#endif
#if defined(SYS_creat)
  if (nr == SYS_creat) return true;
#endif
  return nr == SYS_openat && (args[2] & kWriting) != 0;
}

inline bool IsRenameCall(long nr) {
#if defined(SYS_rename)
  if (nr == SYS_rename) return true;
#endif
  return nr == SYS_renameat || nr == SYS_renameat2;
}

// Runs body (returning the child's exit status) in a child whose failAt-th call of the kind fails with error, and
// the count - 1 calls of the kind after it too; with mapped, a flush of mapped pages to their file (msync) counts
// as a write.
template <class Body>
FailedRunEnd RunFailingAt(RefusedCall kind, int failAt, int error, Body&& body, int count = 1, bool mapped = false) {
  int calls = 0, refused = 0;
  bool counting = false;
  const TracedEnd end = RunTraced(
      [&] {
        int status = 2;
        try {
          status = body();
        } catch (...) {
          status = 2;
        }
        std::fflush(stdout);
        return status;
      },
      [&](pid_t child, long nr, const auto& args) {
        if (refused == count) return TracedCall::GoOn();
        if (nr == SYS_getppid || nr == SYS_getpgrp) counting = nr == SYS_getppid;
        bool refusable = false;
        switch (kind) {
          case RefusedCall::kWrite:
            refusable = IsWriteCall(nr) ? IsFolderFileOf(child, args[0]) : mapped && nr == SYS_msync;
            break;
          case RefusedCall::kOpenToWrite:
            refusable = IsOpenToWriteCall(nr, args);
            break;
          case RefusedCall::kRename:
            refusable = IsRenameCall(nr);
            break;
        }
        if (!counting || !refusable || ++calls < failAt) return TracedCall::GoOn();
        ++refused;
        return TracedCall::Refuse(error);
      });
  switch (end.kind) {
    case TracedEnd::kNotTraceable:
      return {FailedRun::kNotTraceable, -1};
    case TracedEnd::kBroken:
    case TracedEnd::kKilled:  // never asked for
      return {FailedRun::kBroken, -1};
    case TracedEnd::kEnded:
      break;
  }
  if (WIFSIGNALED(end.status)) {
    ADD_FAILURE() << "the child ended by signal " << WTERMSIG(end.status) << (refused > 0 ? " after" : " before")
                  << " its failed call " << failAt;
    return {FailedRun::kBroken, -1};
  }
  return {refused > 0 ? FailedRun::kFailedOnce : FailedRun::kFinished, WEXITSTATUS(end.status)};
}

// A run whose failAt-th write to a file fails (see RunFailingAt).
template <class Body>
FailedRunEnd RunFailingAtWrite(int failAt, int error, Body&& body, int count = 1, bool mapped = false) {
  return RunFailingAt(RefusedCall::kWrite, failAt, error, std::forward<Body>(body), count, mapped);
}

}  // namespace testsupport
