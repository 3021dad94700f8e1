// Date leaves: dates read through the factory's date filter, the bound every record found satisfies, the
// refusals, and one rule for blank dates whether a record is tested or an index answers, on fixed-width and
// CSV files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CSVFile.h"
#include "QueryTestSupport.h"
#include "ZdRaised.h"
#include "ZdRelateTree.h"
#include "ZdSearch.h"
#include "ZdSearchLeafDate.h"
#include "ZdSearchLeafFactory.h"

namespace {

using querytest::Field;
using querytest::Members;
using querytest::Records;
using querytest::Values;

// D and E dates and a text; record 5 has blank dates, record 6 the date 00000101 (which an index keys
// together with the blank dates).
const std::vector<std::vector<std::string>> kRows = {
    {"20050101", "20050101", "a"}, {"20050630", "20060101", "b"}, {"20051231", "", "c"},
    {"20060101", "20050101", "d"}, {"", "", "e"},                 {"00000101", "00000101", "f"},
    {"20050330", "20050101", "g"},
};

// Field numbers are 0 for D, 1 for E and 2 for Text. Only D can carry an index.
std::vector<Field> Layout(bool index) { return {{"D", 'D', 8, index}, {"E", 'D', 8}, {"Text", 'A', 8}}; }

class ZdSearchLeafDateTest : public querytest::QueryTest {
protected:
  void SetUp() override {
    QueryTest::SetUp();
    files.push_back(Open("plain", Layout(false), kRows));
    files.push_back(Open("indexed", Layout(true), kRows));
    // The date format reads a four-digit year, then a two-digit month and day, matching the
    // YYYYMMDD texts in kRows.
    files.push_back(OpenCSV("csv", Layout(false), kRows, "%04y%02m%02d"));
    files.push_back(OpenCSV("csv_indexed", Layout(true), kRows, "%04y%02m%02d"));
  }

  // Fixed-width and CSV, each plain and indexed on D. ExpectSelections checks every case on all
  // four files.
  std::vector<std::unique_ptr<ZdFile>> files;
};

// Worked examples. "<= 20050630, 20051231" keeps the earlier bound, so 20051231 (record 3) falls
// out. "= 20051231abc" still finds record 3, so text after the eight digits does not stop the
// match. "= 20050231" finds nothing rather than being refused. With a field, ">= 20051231, {E}"
// takes in record 1 through D >= E alone, even though 20050101 is below the constant.
TEST_F(ZdSearchLeafDateTest, DatesAndBlankDatesGiveTheSameRecordsWithAndWithoutAnIndex) {
  const querytest::SearchCase cases[] = {
      {"{D} = 20050101-20051231", {1, 2, 3, 7}},
      {"{D} = 20051231-20050101", {}},
      {"{D} = 20051231, 20060101", {3, 4}},
      {"{D} = 20050231", {}},
      {"{D} = 20051231abc", {3}},
      // Every value of "<=" and ">=" must hold: the earliest and the latest bound.
      {"{D} <= 20050630, 20051231", {1, 2, 5, 6, 7}},
      {"{D} >= 20050101, 20050630", {2, 3, 4}},
      {"{D} <= 20051231 - 20050630", {1, 2, 5, 6, 7}},
      // A blank date sorts before every date; the date 00000101 is a date.
      {"{D} <= 00000100", {5}},
      {"{D} = 00000101", {6}},
      {"{D} <= 00000101", {5, 6}},
      {"{D} >= 00000101", {1, 2, 3, 4, 6, 7}},
      {"{D} <= 99991231", {1, 2, 3, 4, 5, 6, 7}},
      {"{D} != 20050101", {2, 3, 4, 5, 6, 7}},
      {"{D} < 20050630", {1, 5, 6, 7}},
      {"{D} > 20051231", {4}},
      {"{D} = {E}", {1, 5, 6}},
      {"{D} <= {E}", {1, 2, 5, 6}},
      {"{D} >= 20051231, {E}", {1, 3, 4, 5, 6, 7}},
      {"{D} = #Missing#", {5}},
      {"{D} != #Missing#", {1, 2, 3, 4, 6, 7}},
      {"{D} = 20050101, #Missing#", {1, 5}},
  };
  querytest::ExpectSelections(files, cases);
}

// A day that does not exist is refused where a "<=" or ">=" leaf reduces its values to one bound,
// though "=" merely finds nothing. Malformed texts and empty dates are refused with the reasons
// listed.
TEST_F(ZdSearchLeafDateTest, DatesThatCannotBeReadOrComparedAreRefused) {
  ZdFile& file = *files[0];
  const querytest::RefusedCase cases[] = {
      {"{D} <= 20050231", "\"20050231\" is not a valid date!"},
      {"{D} >= 20050101, 20050231", "\"20050231\" is not a valid date!"},
      {"{D} = 2005123",
       "\"2005123\" is not a date of the form YYYYMMDD: Text ends at offset 1 of \"3\"; need digit"},
      {"{D} = 20051x31",
       "\"20051x31\" is not a date of the form YYYYMMDD: 'x' found at offset 1 of \"1x31\"; need digit"},
      {"{D} = 2005x231", "\"2005x231\" is not a date of the form YYYYMMDD: \"x231\" must start with a digit"},
      {"{D} = 20051331", "\"20051331\" is not a date of the form YYYYMMDD: Illegal month : 13"},
      {"{D} = \"\"", "An empty date cannot be searched for; #Missing# finds blank dates."},
      {"{D} >=", "An empty date cannot be searched for; #Missing# finds blank dates."},
      {"{D} = {Text}", "DATEs can only be compared with other DATEs"},
      {"{D} <= {Text}", "Only DATE fields are allowed; \"Text\" is not a date field"},
      {"{D} & 2005", "Date fields do not support given operator"},
  };
  querytest::ExpectRefusals(file, cases);
  ZdRelateTree tree(&file);
  ZdSearchLeafFactory factory(nullptr);
  const Values odd({}, {"20050101", "20050102", "20050103"});
  // Three range texts cannot be paired into ranges, so the date leaf's constructor raises.
  EXPECT_EQ(ErrorOf([&] {
              ZdSearchLeafDateEquals(tree.GetRoot(), 0, odd.singles(), odd.ranges(), odd.fields(), factory);
            }),
            "Odd number of elements in range list.");
  // The refusal comes from ReduceArraysToSingleValue, called inside the "<=" constructor.
  const ZdRaised raised = RaisedBy([&] { ZdSearchFile(&file, "{D} <= 20050231", 0, nullptr); });
  EXPECT_EQ(raised.className, "ZdSearchLeafDateLTEquals");
  EXPECT_NE(raised.callpath.find("ReduceArraysToSingleValue() of ZdSearchLeafDateLTEquals\r\n"
                                 "ZdSearchLeafDateLTEquals() of ZdSearchLeafDateLTEquals"),
            std::string::npos)
      << raised.callpath;
}

TEST_F(ZdSearchLeafDateTest, TheLeafKeepsItsDatesAndKnowsWhichTestsHoldForEveryRecord) {
  ZdRelateTree tree(files[0].get());
  ZdRelateNode* node = tree.GetRoot();
  ZdSearchLeafFactory factory(nullptr);
  ZdSearchValueTexts singles;
  ZdSearchRangeTexts ranges;

  // The singles arrive unsorted, and the one range is given from the later date to the earlier.
  const Values values({"20051231", "20050101"}, {"20060101", "20050101"});
  ZdSearchLeafDateEquals equals(node, 0, values.singles(), values.ranges(), values.fields(), factory);
  equals.GetSingleValues(singles);
  equals.GetRangeValues(ranges);
  ASSERT_EQ(singles.size(), 2u);
  // Singles come back sorted by date.
  EXPECT_STREQ(singles[0], "20050101");
  EXPECT_STREQ(singles[1], "20051231");
  ASSERT_EQ(ranges.size(), 1u);
  // The ends of a date range are never swapped: this one holds for no record.
  EXPECT_STREQ(ranges[0].first, "20060101");
  EXPECT_STREQ(ranges[0].second, "20050101");

  ZdSearchLeafDateLTEquals lte(node, 0, values.singles(), values.ranges(), values.fields(), factory);
  singles.clear();
  // Prefilled to show what the date "<=" leaf does here: it overwrites the first entry with its
  // single bound and leaves the rest of the list alone.
  singles.emplace_back("kept");
  singles.emplace_back("also kept");
  lte.GetSingleValues(singles);
  ASSERT_EQ(singles.size(), 2u);
  // The bound is the earliest date of the values.
  EXPECT_STREQ(singles[0], "20050101");
  EXPECT_STREQ(singles[1], "also kept");
  lte.GetRangeValues(ranges);
  EXPECT_TRUE(ranges.empty());

  // Through the factory: constant leaves only where the answer is known for every record, blank dates included.
  auto kind = [&](int code, const Values& v) {
    std::unique_ptr<ZdSearchLeaf> leaf(factory.Instantiate(code, node, 0, v.singles(), v.ranges(), v.fields()));
    if (dynamic_cast<ZdSearchLeafTautologyTrue*>(leaf.get())) return std::string("true");
    if (dynamic_cast<ZdSearchLeafTautologyFalse*>(leaf.get())) return std::string("false");
    return std::string(leaf->GetNot() ? "NOT " : "") + std::to_string(leaf->GetOperator());
  };
  // 99991231 is at or above every date, so "<=" holds for all records and ">" for none. ">=
  // 00000101" stays a real leaf, because blank dates sort below every date.
  EXPECT_EQ(kind(ZdSearchLTEquals, Values({"99991231"})), "true");
  EXPECT_EQ(kind(ZdSearchGreaterThan, Values({"99991231"})), "false");
  EXPECT_EQ(kind(ZdSearchGTEquals, Values({"00000101"})), "3");
  // D equals D for every record, blank dates included, so "=" is always true and "!=" always
  // false. "<=" against its own field still stays a leaf.
  EXPECT_EQ(kind(ZdSearchEquals, Values({}, {}, {0})), "true");
  EXPECT_EQ(kind(ZdSearchNotEquals, Values({}, {}, {0})), "false");
  EXPECT_EQ(kind(ZdSearchLTEquals, Values({}, {}, {0})), "2");
  // "<" is built as the negation of ">=" (operator 3).
  EXPECT_EQ(kind(ZdSearchLessThan, Values({"20050101"})), "NOT 3");
}

// The leaf listens to the indexed file. A record appended inside a transaction is added to its
// result set if its date matches: record 8 does, record 9 does not. This shows up before the
// transaction ends.
TEST_F(ZdSearchLeafDateTest, ARecordAddedWhileTheTreeIsAliveIsTestedAgainstTheDates) {
  ZdFile& file = *files[1];
  ZdRelateTree tree(&file);
  ZdSearchLeafFactory factory(nullptr);
  const Values values({"20050630"});
  std::unique_ptr<ZdSearchLeaf> leaf(
      factory.Instantiate(ZdSearchEquals, tree.GetRoot(), 0, values.singles(), values.ranges(), values.fields()));
  leaf->Evaluate(nullptr);
  EXPECT_EQ(Members(leaf->GetResultSet()), (Records{2}));
  ZdTransaction* transaction = file.BeginTransaction(true);
  EXPECT_EQ(Append(file, transaction, {"20050630", "", "h"}), 8);
  EXPECT_EQ(Append(file, transaction, {"20050629", "", "i"}), 9);
  EXPECT_EQ(Members(leaf->GetResultSet()), (Records{2, 8}));
  file.EndTransaction(transaction);
}

}  // namespace
