// Statements the query engine refuses for what the user wrote, with messages that say what is wrong: a date
// that is not in the form the dates are written in, sets of interest that hold an empty name.
#include <gtest/gtest.h>

#include "QueryTestSupport.h"

namespace {

class ZdSearchMessageTest : public querytest::QueryTest {};

TEST_F(ZdSearchMessageTest, RefusalsNameWhatTheUserWrote) {
  auto foods = Open("Foods", {{"Code", 'A', 4}, {"Born", 'D', 8}}, {{"F1", "20050101"}, {"F2", "20060101"}});
  ZdRelateTree tree(foods.get());
  // The '-' of a date written with dashes makes a range of "2005" and "01-01".
  EXPECT_EQ(ErrorOf([&] { ZdSearchFile(foods.get(), "{Born} = 2005-01-01", 0, nullptr); }),
            "\"2005\" is not a date of the form YYYYMMDD: \"\" must start with a digit");
  const struct {
    const char* statement;
    const char* setsOfInterest;
  } cases[] = {{"{Foods.Code} = F1 OR {Foods.Code} = F2", "Foods|"}, {"{Foods.Code} = F1", "|"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setsOfInterest);
    EXPECT_EQ(ErrorOf([&] { ZdSearchRelateTree(&tree, c.statement, c.setsOfInterest, 0, nullptr); }),
              std::string("The sets of interest \"") + c.setsOfInterest + "\" hold an empty name");
  }
}

}  // namespace
