// The checks of a forked child. The child's copy of the running test's result holds the failures the test
// met before the fork: they are not the child's, and a child that reported them would fail every later
// child of a test after one real failure.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

class ChildChecks {
public:
  // Made in the child, before its own checks.
  ChildChecks() : before_(Result().total_part_count()) {}
  // Whether a check failed in the child since.
  bool Failed() const {
    const testing::TestResult& result = Result();
    for (int i = before_; i < result.total_part_count(); ++i)
      if (result.GetTestPartResult(i).failed()) return true;
    return false;
  }

private:
  static const testing::TestResult& Result() {
    return *testing::UnitTest::GetInstance()->current_test_info()->result();
  }
  int before_;
};

}  // namespace testsupport
