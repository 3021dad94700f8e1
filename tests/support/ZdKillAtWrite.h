// Ending a writer as a crash would: a forked child that runs a body and ends with _exit (no destructor,
// Close or buffered write runs afterwards), or one that runs it under trace and is killed (SIGKILL) on
// entering its n-th write to a file (write, positioned or vectored write, truncation, flush to disk, or a
// rename or removal of a file).
#pragma once

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "ChildChecks.h"
#include "ZdException.h"
#include "ZdTracedChild.h"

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
  int writes = 0;
  const TracedEnd end = RunTraced(
      [&] {
        body();
        return 0;
      },
      [&](pid_t, long nr, const auto&) {
        const bool write = IsWriteCall(nr) || nr == SYS_msync || nr == SYS_rename || nr == SYS_renameat ||
                           nr == SYS_renameat2 || nr == SYS_unlink || nr == SYS_unlinkat || nr == SYS_truncate;
        return write && ++writes == killAt ? TracedCall::Kill() : TracedCall::GoOn();
      });
  switch (end.kind) {
    case TracedEnd::kKilled:
      return KilledRun::kKilled;
    case TracedEnd::kNotTraceable:
      return KilledRun::kNotTraceable;
    case TracedEnd::kBroken:
      return KilledRun::kFailed;
    case TracedEnd::kEnded:
      break;
  }
  if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) return KilledRun::kFinished;
  ADD_FAILURE() << "the child failed before its write " << killAt;
  return KilledRun::kFailed;
}

}  // namespace testsupport
