// A write the system refuses once, as a full disk or a failing device does for a moment: a forked child runs a
// body under trace, and the n-th of its writes to a file counted (a write, positioned or vectored write,
// truncation or flush to disk on a descriptor of a file in a folder; never a terminal, pipe or device) fails
// with the error given, once. The writes before and after it go through, so a caller that writes the same bytes
// again succeeds. Only the writes between the body's calls of CountWrites(true) and CountWrites(false) count.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ChildChecks.h"

namespace testsupport {

enum class FailedRun {
  kFailedOnce,    // the n-th write failed; the body went on and ended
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

// Runs body (returning the child's exit status) in a child whose failAt-th write to a file fails with error.
template <class Body>
FailedRunEnd RunFailingAtWrite(int failAt, int error, Body&& body) {
#if defined(__x86_64__)
  const pid_t child = fork();
  if (child == -1) {
    ADD_FAILURE() << "fork failed";
    return {FailedRun::kBroken, -1};
  }
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(120);
    raise(SIGSTOP);
    int status = 2;
    try {
      status = body();
    } catch (...) {
      status = 2;
    }
    std::fflush(stdout);
    _exit(status);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return {FailedRun::kBroken, -1};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 120) return {FailedRun::kNotTraceable, -1};
  if (!WIFSTOPPED(status)) {
    ADD_FAILURE() << "the child did not stop for tracing";
    return {FailedRun::kBroken, -1};
  }
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int writes = 0, signal = 0;
  bool counting = false, failing = false, failed = false;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal))) != 0 ||
        waitpid(child, &status, 0) != child) {
      ADD_FAILURE() << "tracing the child failed";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return {FailedRun::kBroken, -1};
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    signal = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);  // passed on to the child
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) continue;
    user_regs_struct regs{};
    if (info.op == PTRACE_SYSCALL_INFO_EXIT && failing) {
      // The call that was skipped answers as the system would when it refuses the write.
      ptrace(PTRACE_GETREGS, child, nullptr, &regs);
      regs.rax = static_cast<unsigned long long>(-static_cast<long long>(error));
      ptrace(PTRACE_SETREGS, child, nullptr, &regs);
      failing = false;
      failed = true;
      continue;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || failed || failing) continue;
    const auto nr = static_cast<long>(info.entry.nr);
    if (nr == SYS_getppid || nr == SYS_getpgrp) counting = nr == SYS_getppid;
    if (!counting) continue;
    if (nr != SYS_write && nr != SYS_pwrite64 && nr != SYS_pwritev && nr != SYS_writev && nr != SYS_ftruncate &&
        nr != SYS_fsync && nr != SYS_fdatasync)
      continue;
    if (!IsFolderFileOf(child, info.entry.args[0])) continue;
    if (++writes == failAt) {
      // The call is skipped (no call has the number -1) and its answer set when it returns.
      ptrace(PTRACE_GETREGS, child, nullptr, &regs);
      regs.orig_rax = static_cast<unsigned long long>(-1);
      ptrace(PTRACE_SETREGS, child, nullptr, &regs);
      failing = true;
    }
  }
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "the child ended by signal " << WTERMSIG(status) << (failed ? " after" : " before")
                  << " its failed write " << failAt;
    return {FailedRun::kBroken, -1};
  }
  return {failed ? FailedRun::kFailedOnce : FailedRun::kFinished, WEXITSTATUS(status)};
#else
  (void)failAt;
  (void)error;
  (void)body;
  return {FailedRun::kNotTraceable, -1};
#endif
}

}  // namespace testsupport
