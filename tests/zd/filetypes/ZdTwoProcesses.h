// Two processes over one table: a child process that runs a body and reports through its exit status, and a
// pipe that passes the turn between the two.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "ChildChecks.h"
#include "ZdException.h"

namespace twoprocesses {

// A pipe that passes the turn: one byte per turn.
struct Baton {
  int fds[2] = {-1, -1};
  Baton() { EXPECT_EQ(pipe(fds), 0); }
  ~Baton() {
    close(fds[0]);
    close(fds[1]);
  }
  Baton(const Baton&) = delete;
  Baton& operator=(const Baton&) = delete;
  void Pass() const { EXPECT_EQ(write(fds[1], "t", 1), 1); }
  bool Wait() const {
    char c;
    return read(fds[0], &c, 1) == 1;
  }
};

// Runs body in a child process, which reports through its exit status (a failed check or an exception
// fails it, the exception's message and call path written to stderr); returns the child.
inline pid_t Spawn(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child != 0) return child;
  // A watchdog for a child that waits for ever, far past what the slowest body takes on a busy machine.
  alarm(300);
  const testsupport::ChildChecks checks;
  try {
    body();
  } catch (const ZdException& e) {
    std::fprintf(stderr, "%s\n%s\n", e.GetErrorMessage(), e.GetCallpath());
    _exit(2);
  } catch (...) {
    _exit(2);
  }
  _exit(checks.Failed() ? 3 : 0);
}

inline void ExpectChildSucceeded(pid_t child) {
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process failed its checks (see above)";
}

}  // namespace twoprocesses
