// A forked child run under trace, and told at each system call it enters what becomes of it: the call goes on,
// it is refused with an error (skipped, answering as the system does when it refuses), or the child is killed
// there (SIGKILL, as a crash would end it). What a call is and what to count is the caller's: a write that
// fails once (ZdFailAtWrite.h), a writer killed at its n-th write (ZdKillAtWrite.h).
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

// What becomes of a system call the child enters.
struct TracedCall {
  enum Kind { kGoOn, kRefuse, kKill } kind = kGoOn;
  int error = 0;  // for kRefuse: the error the call answers with
  static TracedCall GoOn() { return {}; }
  static TracedCall Refuse(int error) { return {kRefuse, error}; }
  static TracedCall Kill() { return {kKill, 0}; }
};

// How a traced child ended.
struct TracedEnd {
  enum Kind {
    kEnded,         // by itself: status is its wait status (exited or ended by a signal)
    kKilled,        // killed where the callback said so
    kNotTraceable,  // the system allows no tracing here
    kBroken,        // fork or tracing failed (a test failure is added)
  } kind;
  int status = 0;
};

// A write to a file's bytes or length, or its flush to disk.
inline bool IsWriteCall(long nr) {
  return nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_pwritev || nr == SYS_writev || nr == SYS_ftruncate ||
         nr == SYS_fsync || nr == SYS_fdatasync;
}

// Runs child (returning the exit status; whatever it raises ends it with 2) in a forked child under trace, and
// calls onCall(pid, nr, args) at each system call it enters (nr its number, args its six arguments), which
// answers what becomes of the call.
template <class Child, class OnCall>
TracedEnd RunTraced(Child&& child, OnCall&& onCall) {
#if defined(__x86_64__)
  // An exit status the child's own work does not give.
  constexpr int kNotTraceableStatus = 120;
  const pid_t pid = fork();
  if (pid == -1) {
    ADD_FAILURE() << "fork failed";
    return {TracedEnd::kBroken};
  }
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNotTraceableStatus);
    raise(SIGSTOP);
    int status = 2;
    try {
      status = child();
    } catch (...) {
      status = 2;
    }
    _exit(status);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return {TracedEnd::kBroken};
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotTraceableStatus) return {TracedEnd::kNotTraceable};
  if (!WIFSTOPPED(status)) {
    ADD_FAILURE() << "the child did not stop for tracing";
    return {TracedEnd::kBroken};
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int signal = 0;
  bool refusing = false;  // a call was skipped: its answer is set when it returns
  int refusedWith = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal))) != 0 ||
        waitpid(pid, &status, 0) != pid) {
      ADD_FAILURE() << "tracing the child failed";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {TracedEnd::kBroken};
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) return {TracedEnd::kEnded, status};
    signal = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);  // passed on to the child
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) continue;
    user_regs_struct regs{};
    if (info.op == PTRACE_SYSCALL_INFO_EXIT && refusing) {
      // The call that was skipped answers as the system would when it refuses it.
      ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
      regs.rax = static_cast<unsigned long long>(-static_cast<long long>(refusedWith));
      ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
      refusing = false;
      continue;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    const TracedCall call = onCall(pid, static_cast<long>(info.entry.nr), info.entry.args);
    if (call.kind == TracedCall::kKill) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {TracedEnd::kKilled};
    }
    if (call.kind == TracedCall::kRefuse) {
      // The call is skipped (no call has the number -1) and its answer set when it returns.
      ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
      regs.orig_rax = static_cast<unsigned long long>(-1);
      ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
      refusing = true;
      refusedWith = call.error;
    }
  }
#else
  (void)child;
  (void)onCall;
  return {TracedEnd::kNotTraceable};
#endif
}

}  // namespace testsupport
