// Two sessions of a program as two processes, saving one file at nearly the same moment: each child opens
// the file and makes its own change, both wait until the other is ready, then each saves after a short
// delay drawn from a fixed seed. What each save came to is reported back to the test.
#pragma once

#include <array>
#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "orvWindowServices.h"

namespace testsupport {

// What one child's Save came to.
inline constexpr char kSavedSilently = 'S';  // written, no box shown
inline constexpr char kAsked = 'A';          // the person was asked whether to replace another's change
inline constexpr char kOtherOutcome = 'O';   // anything else: a box of another kind, a failure raised
inline constexpr char kNoReport = '?';       // the child died without reporting

// The outcome of a save from the boxes it showed (the scripted services of the child answer Cancel to the
// question) and whether it wrote.
inline char SaveOutcomeOf(const orvScriptedWindowServices& services, bool saved) {
  if (services.messages.empty()) return saved ? kSavedSilently : kOtherOutcome;
  const bool asked = services.messages.size() == 1 && services.messages[0].caption == "Save" &&
                     services.messages[0].text.find("has been changed by another program or session") !=
                         std::string::npos;
  return asked && !saved ? kAsked : kOtherOutcome;
}

namespace detail {

inline void WriteByte(int fd, char byte) {
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

inline char ReadByte(int fd) {
  char byte = kNoReport;
  ssize_t n;
  do {
    n = ::read(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? byte : kNoReport;
}

}  // namespace detail

// Runs session(who, ready) in two forked children, who 0 and 1. A child prepares (opens the file, makes
// its change), then calls ready(): it returns once both children are prepared, after a delay of up to
// spreadMicros drawn from seed; the child then saves and returns its SaveOutcome. Nothing of GoogleTest
// runs in the children: they report only their outcome.
inline std::array<char, 2> RaceTwoSaves(unsigned seed, int spreadMicros,
                                        const std::function<char(int who, const std::function<void()>& ready)>& session) {
  int prepared[2], go[2], reports[2][2];
  if (::pipe(prepared) != 0 || ::pipe(go) != 0 || ::pipe(reports[0]) != 0 || ::pipe(reports[1]) != 0)
    return {kNoReport, kNoReport};
  std::mt19937 draw(seed);
  std::uniform_int_distribution<int> delay(0, spreadMicros);
  pid_t children[2];
  for (int who = 0; who < 2; ++who) {
    const int wait = delay(draw);
    children[who] = ::fork();
    if (children[who] == 0) {
      char outcome = kOtherOutcome;
      bool told = false;
      try {
        outcome = session(who, [&] {
          told = true;
          detail::WriteByte(prepared[1], 'r');
          detail::ReadByte(go[0]);
          const timespec pause{0, static_cast<long>(wait) * 1000};
          ::nanosleep(&pause, nullptr);
        });
      } catch (...) {
        outcome = kOtherOutcome;
      }
      // A child that failed before it was ready does not keep the other one waiting.
      if (!told) detail::WriteByte(prepared[1], 'r');
      detail::WriteByte(reports[who][1], outcome);
      ::_exit(0);
    }
  }
  // Both children have opened the file and made their change before either saves.
  for (int i = 0; i < 2; ++i) detail::ReadByte(prepared[0]);
  for (int i = 0; i < 2; ++i) detail::WriteByte(go[1], 'g');
  std::array<char, 2> outcomes{};
  for (int who = 0; who < 2; ++who) {
    ::close(reports[who][1]);
    outcomes[static_cast<size_t>(who)] = detail::ReadByte(reports[who][0]);
    ::close(reports[who][0]);
    int status = 0;
    while (::waitpid(children[who], &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {prepared[0], prepared[1], go[0], go[1]}) ::close(fd);
  return outcomes;
}

}  // namespace testsupport
