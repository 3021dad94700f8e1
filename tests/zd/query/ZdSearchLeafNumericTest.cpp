// Numeric leaves: the fifteen classes through search statements over fixed-width and CSV files, each with and
// without an index on its field (blank values included), values and their refusals, the bound that holds
// most widely, the generality rules and records that arrive while a tree is alive.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CSVFile.h"
#include "QueryTestSupport.h"
#include "ZdRaised.h"
#include "ZdRelateTree.h"
#include "ZdSearch.h"
#include "ZdSearchLeafFactory.h"
#include "ZdSearchLeafNumeric.h"

namespace {

using querytest::Field;
using querytest::Members;
using querytest::Records;
using querytest::Values;

// L long, W unsigned long, S short, U unsigned short, N number, G a second long; record 5 is all blank.
const std::vector<std::vector<std::string>> kRows = {
    {"5", "5", "5", "5", "0", "5"},
    {"30", "30", "30", "30", "-4", "7"},
    {"40", "40", "40", "40", "-3", "40"},
    {"-7", "0", "-7", "0", "-6.5", "1"},
    {"", "", "", "", "", ""},
    {"2147483647", "4294967295", "32767", "65535", "2.5", "0"},
    {"10", "10", "10", "10", "10", "10"},
};

// Columns 0 to 5 match kRows. Flag and Day get no values and exist so statements can name
// non-numeric fields. G is never indexed, so a comparison with {G} always reads it from the
// records.
std::vector<Field> Layout(bool index) {
  return {{"L", 'I', 11, index}, {"W", 'W', 11, index}, {"S", 'S', 6, index}, {"U", 'U', 6, index},
          {"N", 'N', 8, index},  {"G", 'I', 11},        {"Flag", 'L', 1},    {"Day", 'D', 8}};
}

class ZdSearchLeafNumericTest : public querytest::QueryTest {
protected:
  // The same rows go into four files: fixed-width and CSV, each without and with indexes.
  void SetUp() override {
    QueryTest::SetUp();
    files.push_back(Open("plain", Layout(false), kRows));
    files.push_back(Open("indexed", Layout(true), kRows));
    files.push_back(OpenCSV("csv", Layout(false), kRows, nullptr));
    files.push_back(OpenCSV("csv_indexed", Layout(true), kRows, nullptr));
  }

  // Order matters: tests use files[0] as the plain fixed-width file and files[1] as the indexed
  // one.
  std::vector<std::unique_ptr<ZdFile>> files;
};

TEST_F(ZdSearchLeafNumericTest, EveryTypeAndOperatorFindsTheSameRecordsWithAndWithoutAnIndex) {
  // A list under "<=" keeps its largest bound and under ">=" its smallest: "<= 30, 40" is "<= 40",
  // so records 1, 2, 3, 4 and 7 plus the blank record 5. Record 5 falls below every bound: each
  // "<" and "<=" case selects it, and each ">" and ">=" case skips it, except for the unsigned W,
  // where it also meets "= 0" and ">= 0". "10-5" is read as the range 5..10. "{N} = \"\"" matches
  // record 1's 0, not record 5.
  const querytest::SearchCase cases[] = {
      {"{L} = 30, 40", {2, 3}},
      {"{L} <= 30, 40", {1, 2, 3, 4, 5, 7}},
      {"{L} >= 30, 40", {2, 3, 6}},
      {"{L} = 10-5", {1, 7}},
      {"{L} = \" 12\"", {}},
      {"{L} != 30, 40", {1, 4, 5, 6, 7}},
      {"{L} < 10", {1, 4, 5}},
      {"{L} <= 2147483647", {1, 2, 3, 4, 5, 6, 7}},
      {"{L} = {G}", {1, 3, 5, 7}},
      {"{L} = 30, {G}", {1, 2, 3, 5, 7}},
      {"{L} <= {G}", {1, 3, 4, 5, 7}},
      {"{W} = 0", {4, 5}},
      {"{W} <= 30", {1, 2, 4, 5, 7}},
      {"{W} >= 4294967295", {6}},
      {"{W} >= 0", {1, 2, 3, 4, 5, 6, 7}},
      {"{S} >= 30, 40", {2, 3, 6}},
      {"{S} <= -7", {4, 5}},
      {"{S} = 32767", {6}},
      {"{U} <= 10", {1, 4, 5, 7}},
      {"{U} >= 65535", {6}},
      {"{U} = 30-40", {2, 3}},
      {"{U} > 10", {2, 3, 6}},
      {"{N} <= -5, -3", {2, 3, 4, 5}},
      {"{N} >= 0", {1, 6, 7}},
      {"{N} < 0", {2, 3, 4, 5}},
      {"{N} = 2.5, 10", {6, 7}},
      {"{N} = \"\"", {1}},
      {"{N} = -6.5 - 0", {1, 2, 3, 4}},
  };
  // Each statement is checked on all four files against the same records.
  querytest::ExpectSelections(files, cases);
}

// 40000 exceeds 32767, 4294967296 is one past the largest unsigned long, and "12 " is refused for
// its trailing blank, while " 12" is accepted in the test above. A date or logical field and the
// "&" operator are refused too.
TEST_F(ZdSearchLeafNumericTest, ValuesThatAreNoNumberOfTheFieldsTypeAreRefused) {
  ZdFile& file = *files[0];
  const querytest::RefusedCase cases[] = {
      {"{S} = 40000", "\"40000\" does not fit in a short"},
      {"{U} = -1", "\"-1\" is not a valid unsigned short"},
      {"{W} <= 4294967296", "\"4294967296\" does not fit in an unsigned long"},
      {"{L} = \"12 \"", "\"12 \" is not a valid long"},
      {"{N} = 1e999", "\"1e999\" is not a valid double"},
      {"{N} >= inf", "\"inf\" is not a valid double"},
      {"{L} = {Day}", "All fields in statement must be comparable to a numeric field."},
      {"{L} <= 1, {Flag}", "All fields in statement must be comparable to a numeric field."},
      {"{L} & 5", "Numeric fields do not support given operator"},
  };
  querytest::ExpectRefusals(file, cases);
  // The valid 1 does not save the list: 40000 is refused while the values are loaded. The call
  // path lists the innermost call first, each entry ended by "\r\n".
  const ZdRaised raised = RaisedBy([&] { ZdSearchFile(&file, "{S} >= 1, 40000", 0, nullptr); });
  EXPECT_NE(raised.callpath.find("LoadArrays() of ZdSearchLeafNumeric<NUMTYPE>\r\n"
                                 "ZdSearchLeafNumeric<NUMTYPE>() of ZdSearchLeafNumeric<NUMTYPE>\r\n"
                                 "ZdSearchLeafNumericGTEquals<NUMTYPE>() of ZdSearchLeafNumericGTEquals<NUMTYPE>"),
            std::string::npos)
      << raised.callpath;

  ZdRelateTree tree(&file);
  // Range bounds come as a flat list read two at a time, so three bounds cannot be paired.
  const Values odd({}, {"1", "2", "3"});
  const ZdRaised oddRaised = RaisedBy([&] {
    ZdSearchLeafNumericEquals<int32_t>(tree.GetRoot(), 0, odd.singles(), odd.ranges(), odd.fields());
  });
  EXPECT_EQ(oddRaised.message, "Odd number of elements in range list.");
  EXPECT_EQ(oddRaised.className, "ZdSearchLeafNumeric<NUMTYPE>");
}

// Values come back sorted as singles, with each range's bounds put in order and the ranges kept in
// the order given.
TEST_F(ZdSearchLeafNumericTest, ValuesAreKeptInTheFieldsOwnTypeAndGivenBackAsText) {
  ZdRelateTree tree(files[0].get());
  ZdRelateNode* node = tree.GetRoot();
  ZdSearchValueTexts singles;
  ZdSearchRangeTexts ranges;
  auto texts = [&](ZdSearchLeaf& leaf) {
    leaf.GetSingleValues(singles);
    leaf.GetRangeValues(ranges);
    std::vector<std::string> all;
    for (const ZdString& text : singles) all.emplace_back(text.GetCString());
    for (const auto& range : ranges) all.push_back(std::string(range.first) + ".." + range.second.GetCString());
    return all;
  };
  // Singles 7 and -2; ranges 10..5 and 1..3.
  const Values values({"7", "-2"}, {"10", "5", "1", "3"});
  ZdSearchLeafNumericEquals<int32_t> equals(node, 0, values.singles(), values.ranges(), values.fields());
  // -2 sorts before 7, and 10..5 comes back as 5..10.
  EXPECT_EQ(texts(equals), (std::vector<std::string>{"-2", "7", "5..10", "1..3"}));
  // Field 4 is the double field N, whose values print with six decimals.
  ZdSearchLeafNumericEquals<double> number(node, 4, values.singles(), values.ranges(), values.fields());
  EXPECT_EQ(texts(number), (std::vector<std::string>{"-2.000000", "7.000000", "5.000000..10.000000",
                                                     "1.000000..3.000000"}));
  // The bound that holds most widely: the largest for "<=", the smallest for ">=".
  ZdSearchLeafNumericLTEquals<uint16_t> lte(node, 3, Values({"3", "8"}).singles(), Values({}, {"10", "12"}).ranges(),
                                             values.fields());
  // Under "<=", 3, 8 and the range 10..12 reduce to the single bound 12.
  EXPECT_EQ(texts(lte), std::vector<std::string>{"12"});
  ZdSearchLeafNumericGTEquals<int16_t> gte(node, 2, Values({"3", "8"}).singles(), Values({}, {"10", "-12"}).ranges(),
                                            values.fields());
  // Under ">=", the range 10..-12 gives the smallest bound, -12, as a short.
  EXPECT_EQ(texts(gte), std::vector<std::string>{"-12"});
  // values has no field values, so the condition picks an empty single list; the only value is
  // field 5, and field values give back no text.
  ZdSearchLeafNumericLTEquals<uint32_t> none(node, 1, values.fields().empty() ? Values().singles() : values.singles(),
                                             Values().ranges(), Values({}, {}, {5}).fields());
  EXPECT_TRUE(texts(none).empty());
  EXPECT_EQ(none.CheckLeafForGenerality(), 0);

  // A leaf is general (1) when it holds for every record: "<=" the type's largest value, ">=" its
  // smallest (0 for unsigned), or a field equal to itself. "<= 5" and "= 2147483647" are not.
  const struct {
    std::function<ZdSearchLeaf*()> make;
    int generality;
  } cases[] = {
      {[&] { return new ZdSearchLeafNumericLTEquals<int32_t>(node, 0, Values({"2147483647"}).singles(), Values().ranges(), Values().fields()); }, 1},
      {[&] { return new ZdSearchLeafNumericGTEquals<uint32_t>(node, 1, Values({"0", "5"}).singles(), Values().ranges(), Values().fields()); }, 1},
      {[&] { return new ZdSearchLeafNumericGTEquals<int16_t>(node, 2, Values({"-32768"}).singles(), Values().ranges(), Values().fields()); }, 1},
      {[&] { return new ZdSearchLeafNumericLTEquals<uint16_t>(node, 3, Values({"65535"}).singles(), Values().ranges(), Values().fields()); }, 1},
      {[&] { return new ZdSearchLeafNumericEquals<int32_t>(node, 0, Values().singles(), Values().ranges(), Values({}, {}, {0}).fields()); }, 1},
      {[&] { return new ZdSearchLeafNumericLTEquals<int32_t>(node, 0, Values({"5"}).singles(), Values().ranges(), Values().fields()); }, 0},
      {[&] { return new ZdSearchLeafNumericEquals<int32_t>(node, 0, Values({"2147483647"}).singles(), Values().ranges(), Values().fields()); }, 0},
  };
  for (const auto& c : cases) {
    // The smart pointer takes ownership of the leaf that make returns.
    std::unique_ptr<ZdSearchLeaf> leaf(c.make());
    EXPECT_EQ(leaf->CheckLeafForGenerality(), c.generality);
  }
}

// Uses the indexed fixed-width file.
TEST_F(ZdSearchLeafNumericTest, OnAnIndexedFieldConstantsComeFromTheIndexAndFieldsFromTheRecords) {
  ZdFile& file = *files[1];
  ZdRelateTree tree(&file);
  const Values onlyField({}, {}, {5});
  ZdSearchLeafNumericLTEquals<int32_t> byField(tree.GetRoot(), 0, onlyField.singles(), onlyField.ranges(),
                                               onlyField.fields());
  // A leaf holding only a field value has nothing the index can answer.
  EXPECT_FALSE(byField.ExecuteRapidSearch());
  const Values both({"30"}, {}, {5});
  ZdSearchLeafNumericEquals<int32_t> equals(tree.GetRoot(), 0, both.singles(), both.ranges(), both.fields());
  // The index answers the constant 30 (record 2) and leaves the other six to check against G.
  // Evaluation adds records 1, 3, 5 and 7, where L equals G.
  EXPECT_TRUE(equals.ExecuteRapidSearch());
  EXPECT_EQ(Members(equals.GetResultSet()), (Records{2}));
  EXPECT_EQ(Members(equals.GetToCheckSet()), (Records{1, 3, 4, 5, 6, 7}));
  equals.Evaluate(nullptr);
  EXPECT_EQ(Members(equals.GetResultSet()), (Records{1, 2, 3, 5, 7}));

  // A record that arrives while the tree is alive is tested against the constant as well.
  ZdTransaction* transaction = file.BeginTransaction(true);
  // Append returns the new record number. Record 8 has L 30 and joins the answer; record 9 has L
  // 31 and G 1, so it matches neither.
  EXPECT_EQ(Append(file, transaction, {"30", "", "", "", "", "1"}), 8);
  EXPECT_EQ(Append(file, transaction, {"31", "", "", "", "", "1"}), 9);
  EXPECT_EQ(Members(equals.GetResultSet()), (Records{1, 2, 3, 5, 7, 8}));
  // Closed only after the answers are checked, while the appends are still inside the transaction.
  file.EndTransaction(transaction);
}

}  // namespace
