// Text leaves: every comparison gives the same records answered from the field's index and by testing each
// record, negated or not; values longer than the field, bytes above 127 and '_' among letters included.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "ZdRaised.h"
#include "ZdRelateTree.h"
#include "ZdSearchLeafAlpha.h"

namespace {

using querytest::Complement;
using querytest::Members;
using querytest::Records;
using querytest::Values;

using Equals = ZdSearchLeafAlphaEquals<ZdAlphaCompareNoCase>;
using LTEquals = ZdSearchLeafAlphaLTEquals<ZdAlphaCompareNoCase>;
using GTEquals = ZdSearchLeafAlphaGTEquals<ZdAlphaCompareNoCase>;
using Begins = ZdSearchLeafAlphaBegins<ZdAlphaCompareNoCase>;
using Contains = ZdSearchLeafAlphaContains<ZdAlphaCompareNoCase>;

// The five text comparisons these tests build; MakeLeaf turns each into its leaf class, always
// with the case-insensitive comparison.
enum class Op { Eq, Le, Ge, Begins, Contains };

// Field numbers follow the order of the layout given to Open, so Name is 0 and Other is 1; every
// leaf here tests Name.
constexpr int16_t kName = 0;
// Other is only ever passed as a field value, so that Name is compared with Other of the same
// record.
constexpr int16_t kOther = 1;

// Passes the singles, ranges and fields of v to the chosen leaf unchanged; the caller owns the
// leaf. A constructor may raise before anything is returned, which
// RangesAreRefusedWhereTheyMakeNoSense relies on.
std::unique_ptr<ZdSearchLeaf> MakeLeaf(Op op, ZdRelateNode* node, int16_t field, const Values& v) {
  switch (op) {
    case Op::Eq: return std::make_unique<Equals>(node, field, v.singles(), v.ranges(), v.fields());
    case Op::Le: return std::make_unique<LTEquals>(node, field, v.singles(), v.ranges(), v.fields());
    case Op::Ge: return std::make_unique<GTEquals>(node, field, v.singles(), v.ranges(), v.fields());
    case Op::Begins: return std::make_unique<Begins>(node, field, v.singles(), v.ranges(), v.fields());
    case Op::Contains: return std::make_unique<Contains>(node, field, v.singles(), v.ranges(), v.fields());
  }
  // Reached only for an Op value outside the five enumerators.
  return nullptr;
}

// Name and Other of each record; record 3 is "smith" followed by blanks, record 7 has a blank name.
const std::vector<std::vector<std::string>> kRows = {
    {"SMITH", "a"},  {"Smith", "smith"}, {"smith   ", ""}, {"john", "JO"}, {"JOANNA", "x"},          {"Anne", "ann"},
    {"", "x"},       {"m", "m"},         {"b_x", "b"},    {"Cr\xC3\xA8me", "Z"}, {"abcdefghij", "abcdefghij"},
};
// Must equal the number of rows in kRows, because Complement builds each negated answer from it.
constexpr int32_t kCount = 11;
// Record numbers are 1-based, in the order of kRows.
const Records kAll = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

class ZdSearchLeafAlphaTest : public querytest::QueryTest {
protected:
  void SetUp() override {
    QueryTest::SetUp();
    // Both fields are 10 wide, so "abcdefghij" fills Name exactly, and any longer value cannot be
    // stored in it.
    plain = Open("plain", {{"Name", 'A', 10}, {"Other", 'A', 10}}, kRows);
    // The same rows again; the fourth element puts an index on Name here only, so each case can be
    // answered both ways.
    indexed = Open("indexed", {{"Name", 'A', 10, true}, {"Other", 'A', 10}}, kRows);
  }

  std::unique_ptr<TXDFile> plain, indexed;
};

// Each case runs four times: on the plain and the indexed file, each plain and negated. Worked
// examples: "m"-"a" is taken as a to m, so records 1 to 3 (smith, which is above m) and blank
// record 7 (below a) fall out. For "<=" with "m" and "b", only b bounds the result: Anne, blank
// and abcdefghij. b_x is not at or below bz, because '_' sorts after every letter. A blank Other
// begins every text, so records 3 and 9 join "&> a field".
TEST_F(ZdSearchLeafAlphaTest, IndexedAndScannedLeavesFindTheSameRecords) {
  const struct {
    const char* name;
    Op op;
    Values values;
    Records expected;
  } cases[] = {
      {"= smith", Op::Eq, {"smith"}, {1, 2, 3}},
      {"= \"m\"-\"a\" is the range a to m", Op::Eq, Values({}, {"m", "a"}), {4, 5, 6, 8, 9, 10, 11}},
      {"= blank", Op::Eq, {""}, {7}},
      {"= two values", Op::Eq, {"m", "john"}, {4, 8}},
      {"= longer than the field", Op::Eq, {"abcdefghijk"}, {}},
      {"= a value or a field", Op::Eq, Values({"john"}, {}, {kOther}), {2, 4, 8, 11}},
      {"= range from a value longer than the field", Op::Eq, Values({}, {"abcdefghijk", "b"}), {6}},
      {"<= the smallest value", Op::Le, {"m", "b"}, {6, 7, 11}},
      {"<= bz: '_' sorts after the letters", Op::Le, {"bz"}, {6, 7, 11}},
      {"<= a field", Op::Le, Values({}, {}, {kOther}), {2, 5, 7, 8, 10, 11}},
      {">= the largest value", Op::Ge, {"b", "m"}, {1, 2, 3, 8}},
      {">= bz: '_' sorts after the letters", Op::Ge, {"bz"}, {1, 2, 3, 4, 5, 8, 9, 10}},
      {">= crz: bytes above 127", Op::Ge, {"crz"}, {1, 2, 3, 4, 5, 8, 10}},
      {">= longer than the field", Op::Ge, {"abcdefghijk"}, {1, 2, 3, 4, 5, 6, 8, 9, 10}},
      {"&> empty", Op::Begins, {""}, kAll},
      {"&> Jo", Op::Begins, {"Jo"}, {4, 5}},
      {"&> bytes above 127", Op::Begins, {"cr\xC3"}, {10}},
      {"&> the whole field", Op::Begins, {"ABCDEFGHIJ"}, {11}},
      {"&> longer than the field", Op::Begins, {"abcdefghijk"}, {}},
      {"&> a field (a blank field begins every text)", Op::Begins, Values({}, {}, {kOther}), {2, 3, 4, 6, 8, 9, 11}},
      {"& empty", Op::Contains, {""}, kAll},
      {"& ann", Op::Contains, {"ann"}, {5, 6}},
      {"& two values", Op::Contains, {"th", "j"}, {1, 2, 3, 4, 5, 11}},
      {"& a field", Op::Contains, Values({}, {}, {kOther}), {2, 3, 4, 6, 8, 9, 11}},
  };
  for (const auto& c : cases) {
    for (TXDFile* file : {plain.get(), indexed.get()}) {
      for (bool negated : {false, true}) {
        // Names the case, the file and the negation, so a failure tells which of the four runs
        // broke.
        SCOPED_TRACE(std::string(c.name) + " in " + file->GetTitle() + (negated ? ", negated" : ""));
        // A new tree for each run, so that no leaf's results carry over into the next run.
        ZdRelateTree tree(file);
        auto leaf = MakeLeaf(c.op, tree.GetRoot(), kName, c.values);
        // Negating before any search means the expected answer is the complement over all 11
        // records, blank record 7 included.
        if (negated) leaf->Negate();
        // Only single or range constants can be looked up in an index; a leaf whose only values
        // are fields has nothing to look up.
        const bool constants = !c.values.singles().empty() || !c.values.ranges().empty();
        // True only on the indexed file when constants exist; on the plain file the rapid search
        // declines, and Evaluate must test every record.
        EXPECT_EQ(leaf->ExecuteRapidSearch(), file == indexed.get() && constants);
        // Evaluate finishes whatever the rapid search left, so the leaf is complete afterwards on
        // both files.
        leaf->Evaluate(nullptr);
        EXPECT_TRUE(leaf->GetEvaluationCompleted());
        EXPECT_EQ(Members(*leaf->GetResult(0)), negated ? Complement(c.expected, kCount) : c.expected);
      }
    }
  }
}

// With "john" or Other on indexed Name, the index answers the constant: record 4 is already found.
// The other ten records still have to be compared with their Other, so they are left to check.
TEST_F(ZdSearchLeafAlphaTest, OnAnIndexedFieldOnlyTheRecordsTheIndexDidNotFindAreComparedWithAField) {
  ZdRelateTree tree(indexed.get());
  const Values none;
  const Values withField({"john"}, {}, {kOther});
  Equals leaf(tree.GetRoot(), kName, withField.singles(), withField.ranges(), withField.fields());
  EXPECT_TRUE(leaf.ExecuteRapidSearch());
  EXPECT_EQ(Members(leaf.GetResultSet()), (Records{4}));
  EXPECT_EQ(Members(leaf.GetToCheckSet()), Complement({4}, kCount));
  // Without a field value every record is decided by the index.
  Equals constant(tree.GetRoot(), kName, withField.singles(), none.ranges(), none.fields());
  EXPECT_TRUE(constant.ExecuteRapidSearch());
  EXPECT_TRUE(constant.GetEvaluationCompleted());
}

// Shows the values as the leaf stores them. Singles are sorted ("b","a" becomes a, b). Range texts
// are paired in order, and a pair given high to low is swapped ("m","a" becomes a-m), while
// "c","d" stays as it is. Each Get call replaces what the list held before.
TEST_F(ZdSearchLeafAlphaTest, ValuesAreKeptAsTheLeafUsesThem) {
  ZdRelateTree tree(plain.get());
  ZdRelateNode* node = tree.GetRoot();
  ZdSearchRangeTexts ranges;
  ZdSearchValueTexts singles;
  const Values none;

  Equals equals(node, kName, Values({"b", "a"}).singles(), Values({}, {"m", "a", "c", "d"}).ranges(), none.fields());
  equals.GetRangeValues(ranges);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(std::string(ranges[0].first) + "-" + ranges[0].second.GetCString(), "a-m");
  EXPECT_EQ(std::string(ranges[1].first) + "-" + ranges[1].second.GetCString(), "c-d");
  equals.GetSingleValues(singles);
  ASSERT_EQ(singles.size(), 2u);
  EXPECT_STREQ(singles[0], "a");
  EXPECT_STREQ(singles[1], "b");

  // The contains leaf keeps its values upper case.
  Contains contains(node, kName, Values({"ann"}).singles(), none.ranges(), none.fields());
  contains.GetSingleValues(singles);
  ASSERT_EQ(singles.size(), 1u);
  EXPECT_STREQ(singles[0], "ANN");

  const struct {
    Op op;
    Values values;
    std::string value;
  } bounds[] = {{Op::Le, {"m", "B", "b"}, "B"}, {Op::Ge, {"m", "M", "b"}, "M"}, {Op::Le, {}, ""}};
  for (const auto& b : bounds) {
    auto leaf = MakeLeaf(b.op, node, kName, b.values);
    leaf->GetSingleValues(singles);
    ASSERT_EQ(singles.size(), 1u);
    EXPECT_EQ(std::string(singles[0]), b.value);
    leaf->GetRangeValues(ranges);
    EXPECT_TRUE(ranges.empty());
  }
}

// The code is 1 where Name is compared with Name itself, which every record passes: equal, begins
// with, contains (even alongside "x"), and "<=". It is 2 for "<=" or ">=" without values. It is 0
// where the answer depends on the record, as with the constant "x" or the field Other.
TEST_F(ZdSearchLeafAlphaTest, GeneralityKnowsTestsThatHoldForEveryRecordOrForNone) {
  ZdRelateTree tree(plain.get());
  const struct {
    Op op;
    Values values;
    int expected;
  } cases[] = {
      {Op::Eq, Values({}, {}, {kName}), 1},   {Op::Eq, {"x"}, 0},
      {Op::Begins, Values({}, {}, {kName}), 1}, {Op::Contains, Values({"x"}, {}, {kName}), 1},
      {Op::Contains, Values({}, {}, {kOther}), 0}, {Op::Le, {}, 2},
      {Op::Ge, {}, 2},                        {Op::Le, Values({}, {}, {kName}), 1},
      {Op::Ge, {"x"}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeLeaf(c.op, tree.GetRoot(), kName, c.values)->CheckLeafForGenerality(), c.expected);
}

// Range values are refused by the "<=", ">=", begins-with and contains leaves alike. Each raise
// carries the leaf's message and class name, and its call path includes the constructor that
// raised.
TEST_F(ZdSearchLeafAlphaTest, RangesAreRefusedWhereTheyMakeNoSense) {
  ZdRelateTree tree(plain.get());
  const struct {
    Op op;
    const char* message;
    const char* className;
    const char* label;
  } cases[] = {
      {Op::Le, "Range values are nonsense for less than or equals", "ZdSearchLeafAlphaLTEquals",
       "ZdSearchLeafAlphaLTEquals() of ZdSearchLeafAlphaLTEquals"},
      {Op::Ge, "Range values are nonsense for greater than or equals", "ZdSearchLeafAlphaGTEquals",
       "ZdSearchLeafAlphaGTEquals() of ZdSearchLeafAlphaGTEquals"},
      {Op::Begins, "Cannot use range values with BeginsWith operator", "ZdSearchLeafAlphaBegins",
       "ZdSearchLeafAlphaBegins() of ZdSearchLeafAlphaBegins"},
      {Op::Contains, "Cannot use range values with Contains operator", "ZdSearchLeafAlphaContains",
       "ZdSerachLeafAlphaContains() of ZdSearchLeafAlphaContains"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The leaf's constructor raises, so MakeLeaf never returns a leaf; RaisedBy captures the raise
    // for the checks below.
    const ZdRaised raised = RaisedBy([&] { MakeLeaf(c.op, tree.GetRoot(), kName, Values({}, {"x", "y"})); });
    EXPECT_EQ(raised.message, c.message);
    EXPECT_EQ(raised.className, c.className);
    EXPECT_NE(raised.callpath.find(c.label), std::string::npos) << raised.callpath;
    // The half-made leaf is gone and no longer listens to the file.
    EXPECT_EQ(plain->GetListeners().GetNumListeners(), 1);
  }
}

// The needle is 300 characters, with NEEDLE starting at offset 280, past the first 255. Contains
// therefore finds record 1 only if the whole field is read. Record 2 matches "needle" regardless
// of case, and only record 1 equals the full needle.
TEST_F(ZdSearchLeafAlphaTest, TextsLongerThan255CharactersAreReadWhole) {
  const std::string needle = std::string(280, 'a') + "NEEDLE" + std::string(14, 'b');
  for (bool index : {false, true}) {
    SCOPED_TRACE(index);
    // The 300-wide field is indexed in the second pass, so both the scan and the index must handle
    // the long text.
    auto file = Open(index ? "long_indexed" : "long", {{"Text", 'A', 300, index}}, {{needle}, {"needle"}, {""}});
    ZdRelateTree tree(file.get());
    auto contains = MakeLeaf(Op::Contains, tree.GetRoot(), 0, {"needle"});
    contains->Evaluate(nullptr);
    EXPECT_EQ(Members(*contains->GetResult(0)), (Records{1, 2}));
    auto equals = MakeLeaf(Op::Eq, tree.GetRoot(), 0, {needle});
    equals->Evaluate(nullptr);
    EXPECT_EQ(Members(*equals->GetResult(0)), (Records{1}));
  }
}

// Asking a text leaf to search an indexed integer field raises at the rapid search, not when the
// leaf is built.
TEST_F(ZdSearchLeafAlphaTest, AnIndexWithoutCaseInsensitiveOrderIsRefused) {
  auto file = Open("numbers", {{"Code", 'I', 4, true}}, {{"1"}, {"2"}});
  ZdRelateTree tree(file.get());
  auto leaf = MakeLeaf(Op::Eq, tree.GetRoot(), 0, {"1"});
  EXPECT_EQ(ErrorOf([&] { leaf->ExecuteRapidSearch(); }), "Cannot search on the given order; no alternate key array.");
}

}  // namespace
