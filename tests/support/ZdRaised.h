// Test helpers that run a body expected to raise and hand back the ZdException it raised: its parts
// (message, class name, call path, level), its message alone, or a copy of the exception itself.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ZdException.h"

// What a body raised. When it raised nothing, raised is false and the message reads "<no exception>",
// so comparing it with an expected message fails with a readable text.
struct ZdRaised {
  bool raised = false;
  std::string message = "<no exception>";
  std::string className;
  std::string callpath;
  int level = -1;
};

// Runs body and captures the E (ZdException or a subclass) it raises, first handing the E itself to
// inspect, for a test that also reads what only a subclass holds (a section name, a record number) or
// tells the subclasses apart. Any other exception, a ZdException that is no E included, passes through,
// so a test that expects an E fails on it.
template <class E = ZdException, class F, class G>
ZdRaised RaisedBy(F&& body, G&& inspect) {
  try {
    std::forward<F>(body)();
  } catch (const E& e) {
    std::forward<G>(inspect)(e);
    return {true, e.GetErrorMessage(), e.GetClassName(), e.GetCallpath(), e.GetLevel()};
  }
  return {};
}

// Runs body and captures the E it raises, as above.
template <class E = ZdException, class F>
ZdRaised RaisedBy(F&& body) {
  return RaisedBy<E>(std::forward<F>(body), [](const E&) {});
}

// The message of the E that body raises, or "<no exception>".
template <class E = ZdException, class F>
std::string ErrorOf(F&& body) {
  return RaisedBy<E>(std::forward<F>(body)).message;
}

// A copy of the E that body raises, for tests that look at what only a subclass holds (a file name, a
// code); nothing when body raises none. The copy is of the E part: a test of the dynamic type catches itself.
template <class E = ZdException, class F>
std::optional<E> CaughtBy(F&& body) {
  try {
    std::forward<F>(body)();
  } catch (const E& e) {
    return e;
  }
  return std::nullopt;
}
