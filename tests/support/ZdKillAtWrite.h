// Ending a writer as a crash would: a forked child that runs a body and ends with _exit (no destructor,
// Close or buffered write runs afterwards), or one that runs it under trace and is killed (SIGKILL) on
// entering its n-th write to a file (write, positioned or vectored write, truncation, flush to disk, or a
// rename or removal of a file).
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>

#include "ChildChecks.h"
#include "ZdException.h"

namespace testsupport {

// Runs body in a child that then ends with _exit, and waits for it. A body that raises, or a check that
// failed inside it, fails the test.
inline void RunInDyingChild(const std::function<void()>& body) {
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const ChildChecks checks;
    try {
      body();
    } catch (const ZdException& e) {
      std::fprintf(stderr, "%s\n", e.GetErrorMessage());
      _exit(2);
    } catch (...) {
      _exit(2);
    }
    // The child's failures reach the output before it ends (_exit flushes nothing).
    std::fflush(stdout);
    _exit(checks.Failed() ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

enum class KilledRun { kKilled, kFinished, kNotTraceable, kFailed };

// Runs body in a child killed at its killAt-th write (renames and removals of files count as writes).
// kFinished when the child made fewer and its body returned normally; kFailed
// (with a test failure) when it raised or ended otherwise.
template <class Body>
KilledRun RunKilledAtWrite(int killAt, Body&& body) {
  const pid_t child = fork();
  if (child == -1) {
    ADD_FAILURE() << "fork failed";
    return KilledRun::kFailed;
  }
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
    raise(SIGSTOP);
    try {
      body();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return KilledRun::kFailed;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return KilledRun::kNotTraceable;
  if (!WIFSTOPPED(status)) {
    ADD_FAILURE() << "the child did not stop for tracing";
    return KilledRun::kFailed;
  }
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int writes = 0, signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal))) != 0 ||
        waitpid(child, &status, 0) != child) {
      ADD_FAILURE() << "tracing the child failed";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return KilledRun::kFailed;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    signal = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);  // passed on to the child
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_ENTRY)
      continue;
    const auto nr = static_cast<long>(info.entry.nr);
    if (nr != SYS_write && nr != SYS_pwrite64 && nr != SYS_pwritev && nr != SYS_writev && nr != SYS_ftruncate &&
        nr != SYS_fsync && nr != SYS_fdatasync && nr != SYS_msync && nr != SYS_rename && nr != SYS_renameat &&
        nr != SYS_renameat2 && nr != SYS_unlink && nr != SYS_unlinkat && nr != SYS_truncate)
      continue;
    if (++writes == killAt) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return KilledRun::kKilled;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return KilledRun::kFinished;
  ADD_FAILURE() << "the child failed before its write " << killAt;
  return KilledRun::kFailed;
}

}  // namespace testsupport
