/*
 * Table test for quTrimDir: surrounding blanks, tabs, CR and LF go, and trailing separators are
 * dropped. Backslashes stay as typed, a folder of only slashes becomes "/", and blanks alone give
 * "".
 */
#include "quTrimDir.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimDirTest, FoldersLoseBlanksAndTrailingSeparatorsButTheRootStays) {
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {
      {" /data/sessions//", "/data/sessions"},
      {"\t/data/quest/\r\n", "/data/quest"},
      {"/", "/"},
      {"  //  ", "/"},
      {"relative/out/", "relative/out"},
      {"/data/with\\backslash", "/data/with\\backslash"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(quTrimDir(c.typed), c.stored) << "typed: \"" << c.typed << '"';
}

}  // namespace
