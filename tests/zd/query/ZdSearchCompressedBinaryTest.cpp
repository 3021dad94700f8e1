// The query engine over a compressed binary copy of a fixed-width table: an unsigned 16-bit field keeps its
// type in the copy, so that its values from 32768 on are searched as the numbers they are.
#include <gtest/gtest.h>

#include "CBFFile.h"
#include "QueryTestSupport.h"

namespace {

using querytest::Members;
using querytest::Records;

class ZdSearchCompressedBinaryTest : public querytest::QueryTest {};

TEST_F(ZdSearchCompressedBinaryTest, AnUnsignedShortOfACopyIsSearchedAsUnsigned) {
  auto source = Open("source", {{"Tiny", 'U', 5}}, {{"0"}, {"1"}, {"32767"}, {"32768"}, {"65535"}});
  CBFFile copy;
  copy.CreateFrom(Path("copy.cbf").c_str(), *source, nullptr);
  const struct {
    const char* statement;
    Records expected;
  } cases[] = {
      {"{Tiny} = 65535", {5}},
      {"{Tiny} >= 32768", {4, 5}},
      {"{Tiny} < 0", {}},
      {"{Tiny} < 32768", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    querytest::Checked([&] {
      ZdSearchFile(&copy, c.statement, 0, nullptr);
      EXPECT_EQ(Members(copy.GetSelectionSet()), c.expected);
    });
  }
}

}  // namespace
