// The query engine over a compressed binary copy of a fixed-width table: every integer field keeps its type
// in the copy, so that its values at both ends of its range (an unsigned one's from the sign bit on, a
// signed one's below 0) are searched as the numbers they are, with and without an index, and the copy
// answers as its source does.
#include <gtest/gtest.h>

#include "CBFFile.h"
#include "QueryTestSupport.h"

namespace {

using querytest::Members;
using querytest::Records;

class ZdSearchCompressedBinaryTest : public querytest::QueryTest {};

TEST_F(ZdSearchCompressedBinaryTest, EveryIntegerFieldOfACopyIsSearchedOverItsWholeRange) {
  const struct Case {
    querytest::Field field;
    std::vector<std::string> values;
    std::vector<querytest::SearchCase> searches;
  } cases[] = {
      {{"Count", 'I', 11},
       {"-2147483648", "-2147483647", "-1", "0", "1", "2147483647"},
       {{"{Count} = -2147483648", {1}},
        {"{Count} = 2147483647", {6}},
        {"{Count} < 0", {1, 2, 3}},
        {"{Count} > -2147483648", {2, 3, 4, 5, 6}},
        {"{Count} >= 1", {5, 6}}}},
      {{"Small", 'S', 6},
       {"-32768", "-32767", "-1", "0", "1", "32767"},
       {{"{Small} = -32768", {1}},
        {"{Small} = 32767", {6}},
        {"{Small} < 0", {1, 2, 3}},
        {"{Small} = -1", {3}},
        {"{Small} >= 0", {4, 5, 6}}}},
      {{"Tiny", 'U', 5},
       {"0", "1", "32767", "32768", "65535"},
       {{"{Tiny} = 65535", {5}},
        {"{Tiny} >= 32768", {4, 5}},
        {"{Tiny} < 0", {}},
        {"{Tiny} < 32768", {1, 2, 3}}}},
      {{"Big", 'W', 10},
       {"0", "1", "2147483647", "2147483648", "4294967295"},
       {{"{Big} = 4294967295", {5}},
        {"{Big} = 2147483648", {4}},
        {"{Big} > 2147483647", {4, 5}},
        {"{Big} < 0", {}},
        {"{Big} < 2147483648", {1, 2, 3}}}},
  };
  for (const Case& c : cases) {
    for (const bool indexed : {false, true}) {
      SCOPED_TRACE(std::string(1, c.field.type) + (indexed ? " field, indexed" : " field"));
      querytest::Field field = c.field;
      field.index = indexed;
      std::vector<std::vector<std::string>> rows;
      for (const std::string& value : c.values) rows.push_back({value});
      const std::string copyName = std::string("copy") + c.field.type + (indexed ? "i" : "") + ".cbf";
      std::vector<std::unique_ptr<ZdFile>> files;
      files.push_back(Open(std::string("source") + c.field.type + (indexed ? "i" : ""), {field}, rows));
      querytest::Checked([&] {
        auto copy = std::make_unique<CBFFile>();
        copy->CreateFrom(Path(copyName).c_str(), *files[0], nullptr);
        EXPECT_EQ(copy->FieldGetInfo(0)->GetType(), c.field.type);
        EXPECT_EQ(copy->FieldGetInfo(0)->GetIndexCount() > 0, indexed);
        copy->SetTitle("the copy");
        files.push_back(std::move(copy));
      });
      // A copy refused has failed the case already.
      if (files.size() != 2) continue;
      for (const auto& file : files) {
        for (const querytest::SearchCase& search : c.searches) {
          SCOPED_TRACE(std::string(search.statement) + " in " + file->GetTitle());
          querytest::Checked([&] {
            ZdSearchFile(file.get(), search.statement, 0, nullptr);
            EXPECT_EQ(Members(file->GetSelectionSet()), search.expected);
          });
        }
      }
    }
  }
}

}  // namespace
