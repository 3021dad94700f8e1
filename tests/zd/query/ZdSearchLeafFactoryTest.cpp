// The leaf factory's table (type letter and operator code to leaf class, negation and refusals), constant
// leaves in place of tests known in advance, and the boolean, missing-value and constant leaves themselves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "ZdRaised.h"
#include "ZdRelateTree.h"
#include "ZdSearch.h"
#include "ZdSearchLeafAlpha.h"
#include "ZdSearchLeafDate.h"
#include "ZdSearchLeafFactory.h"
#include "ZdSearchLeafMemo.h"
#include "ZdSearchLeafNumeric.h"

namespace {

using querytest::Field;
using querytest::Members;
using querytest::Records;
using querytest::Values;

// The leaf's class in short, "!" before a negated one.
std::string Kind(ZdSearchLeaf* leaf) {
  std::string kind;
  // The first cast that succeeds names the leaf; later matches are ignored.
  auto is = [&](auto* typed, const char* name) {
    if (typed && kind.empty()) kind = name;
  };
  is(dynamic_cast<ZdSearchLeafAlphaEquals<ZdAlphaCompareNoCase>*>(leaf), "AlphaEquals");
  is(dynamic_cast<ZdSearchLeafAlphaLTEquals<ZdAlphaCompareNoCase>*>(leaf), "AlphaLTEquals");
  is(dynamic_cast<ZdSearchLeafAlphaGTEquals<ZdAlphaCompareNoCase>*>(leaf), "AlphaGTEquals");
  is(dynamic_cast<ZdSearchLeafAlphaContains<ZdAlphaCompareNoCase>*>(leaf), "AlphaContains");
  is(dynamic_cast<ZdSearchLeafAlphaBegins<ZdAlphaCompareNoCase>*>(leaf), "AlphaBegins");
  is(dynamic_cast<ZdSearchLeafMemoContains<ZdAlphaCompareNoCase>*>(leaf), "MemoContains");
  is(dynamic_cast<ZdSearchLeafMemoBegins<ZdAlphaCompareNoCase>*>(leaf), "MemoBegins");
  is(dynamic_cast<ZdSearchLeafBooleanEquals*>(leaf), "Boolean");
  is(dynamic_cast<ZdSearchLeafDateEquals*>(leaf), "DateEquals");
  is(dynamic_cast<ZdSearchLeafDateLTEquals*>(leaf), "DateLTEquals");
  is(dynamic_cast<ZdSearchLeafDateGTEquals*>(leaf), "DateGTEquals");
  is(dynamic_cast<ZdSearchLeafNull*>(leaf), "Null");
  is(dynamic_cast<ZdSearchLeafTautologyTrue*>(leaf), "True");
  is(dynamic_cast<ZdSearchLeafTautologyFalse*>(leaf), "False");
  is(dynamic_cast<ZdSearchLeafNumericEquals<int32_t>*>(leaf), "Equals<long>");
  is(dynamic_cast<ZdSearchLeafNumericLTEquals<int32_t>*>(leaf), "LTEquals<long>");
  is(dynamic_cast<ZdSearchLeafNumericGTEquals<int32_t>*>(leaf), "GTEquals<long>");
  is(dynamic_cast<ZdSearchLeafNumericEquals<double>*>(leaf), "Equals<double>");
  is(dynamic_cast<ZdSearchLeafNumericLTEquals<double>*>(leaf), "LTEquals<double>");
  is(dynamic_cast<ZdSearchLeafNumericGTEquals<double>*>(leaf), "GTEquals<double>");
  is(dynamic_cast<ZdSearchLeafNumericEquals<int16_t>*>(leaf), "Equals<short>");
  is(dynamic_cast<ZdSearchLeafNumericEquals<uint32_t>*>(leaf), "Equals<unsigned long>");
  is(dynamic_cast<ZdSearchLeafNumericEquals<uint16_t>*>(leaf), "Equals<unsigned short>");
  // "?" marks a leaf of none of the listed classes.
  return (leaf->GetNot() ? "!" : "") + (kind.empty() ? std::string("?") : kind);
}

class ZdSearchLeafFactoryTest : public querytest::QueryTest {
protected:
  void SetUp() override {
    QueryTest::SetUp();
    // Field numbers run from 0 to 11 in this order. Record 2 is blank in almost every field, and
    // Flag2 is blank in record 4.
    file = Open("types",
                {{"Name", 'A', 10},  {"Note", 'B', 20},   {"Flag", 'L', 1},   {"Day", 'D', 8},
                 {"Long", 'I', 11},  {"Num", 'N', 8},     {"Short", 'S', 6},  {"ULong", 'W', 11},
                 {"UShort", 'U', 6}, {"Clock", 'T', 9},   {"Bin", 'Y', 4},    {"Flag2", 'L', 1}},
                {{"apple", "", "1", "20050101", "1", "1", "1", "1", "1", "", "", "1"},
                 {"", "", "0", "", "", "", "", "", "", "", "", "1"},
                 {"pear", "", "", "20060101", "2", "2", "2", "2", "2", "", "", "0"},
                 {"plum", "", "1", "20070101", "3", "3", "3", "3", "3", "", "", ""}});
    // One tree serves every leaf a test builds.
    tree = std::make_unique<ZdRelateTree>(file.get());
  }

  // Returns the raised message, or the leaf's short class name if nothing was raised. The leaf is
  // freed on return.
  std::string Make(int code, int16_t field, const Values& values) {
    std::unique_ptr<ZdSearchLeaf> leaf;
    const ZdRaised raised = RaisedBy([&] {
      leaf.reset(factory.Instantiate(code, tree->GetRoot(), field, values.singles(), values.ranges(), values.fields()));
    });
    return raised.raised ? raised.message : Kind(leaf.get());
  }

  // Runs a whole statement on the file and returns the records it selects.
  Records Search(const char* statement) {
    Records found;
    querytest::Checked([&] {
      ZdSearchFile(file.get(), statement, 0, nullptr);
      found = Members(file->GetSelectionSet());
    });
    return found;
  }

  std::unique_ptr<TXDFile> file;
  std::unique_ptr<ZdRelateTree> tree;
  ZdSearchLeafFactory factory;
};

// Codes 0 to 13 against the first five fields. Each column gets a value its type accepts. Codes 1,
// 4 and 5 are the negations of "=", ">=" and "<=". Codes 9 to 11 are refused for every type. Codes
// 12 and 13 give a missing-value leaf (negated for 13) whatever the type.
TEST_F(ZdSearchLeafFactoryTest, TheTypeLetterAndTheOperatorChooseTheLeaf) {
  const char* alpha = "Alpha fields do not support given operator";
  const char* blob = "Blob fields do not support given operator";
  const char* boolean = "Boolean fields do not support given operator";
  const char* date = "Date fields do not support given operator";
  const char* numeric = "Numeric fields do not support given operator";
  // Columns: Name (A), Note (B), Flag (L), Day (D), Long (I); rows: operator codes 0 to 13.
  const std::vector<std::vector<std::string>> table = {
      {"AlphaEquals", blob, "Boolean", "DateEquals", "Equals<long>"},
      {"!AlphaEquals", blob, "!Boolean", "!DateEquals", "!Equals<long>"},
      {"AlphaLTEquals", blob, boolean, "DateLTEquals", "LTEquals<long>"},
      {"AlphaGTEquals", blob, boolean, "DateGTEquals", "GTEquals<long>"},
      {"!AlphaGTEquals", blob, boolean, "!DateGTEquals", "!GTEquals<long>"},
      {"!AlphaLTEquals", blob, boolean, "!DateLTEquals", "!LTEquals<long>"},
      {"AlphaContains", "MemoContains", boolean, date, numeric},
      {"!AlphaContains", "!MemoContains", boolean, date, numeric},
      {"AlphaBegins", "MemoBegins", boolean, date, numeric},
      {alpha, blob, boolean, date, numeric},
      {alpha, blob, boolean, date, numeric},
      {alpha, blob, boolean, date, numeric},
      {"Null", "Null", "Null", "Null", "Null"},
      {"!Null", "!Null", "!Null", "!Null", "!Null"},
  };
  const Values values[] = {Values({"x"}), Values({"x"}), Values({"1"}), Values({"20050101"}), Values({"1"})};
  for (int code = 0; code <= 13; ++code) {
    for (int16_t column = 0; column < 5; ++column) {
      SCOPED_TRACE("code " + std::to_string(code) + ", field " + file->FieldGetInfo(column)->GetName());
      EXPECT_EQ(Make(code, column, values[column]), table[static_cast<size_t>(code)][static_cast<size_t>(column)]);
    }
  }
  // The other number types, and the types no leaf takes.
  EXPECT_EQ(Make(ZdSearchEquals, 5, Values({"1"})), "Equals<double>");
  // ">" and "<" on a double field are built the same way as on a long field.
  EXPECT_EQ(Make(ZdSearchGreaterThan, 5, Values({"1"})), "!LTEquals<double>");
  EXPECT_EQ(Make(ZdSearchLessThan, 5, Values({"1"})), "!GTEquals<double>");
  EXPECT_EQ(Make(ZdSearchEquals, 6, Values({"1"})), "Equals<short>");
  EXPECT_EQ(Make(ZdSearchEquals, 7, Values({"1"})), "Equals<unsigned long>");
  EXPECT_EQ(Make(ZdSearchEquals, 8, Values({"1"})), "Equals<unsigned short>");
  // T and Y fields are refused before the operator is looked at, even for the missing-value test.
  EXPECT_EQ(Make(ZdSearchEquals, 9, Values({"1"})), "Unknown field type 'T'");
  EXPECT_EQ(Make(ZdSearchIsMissing, 10, Values()), "Unknown field type 'Y'");
  const Values none;
  // A boolean field with begins-with is refused inside CreateBoolean, which Instantiate calls.
  const ZdRaised refused = RaisedBy([&] {
    delete factory.Instantiate(ZdSearchBeginsWith, tree->GetRoot(), 2, none.singles(), none.ranges(), none.fields());
  });
  EXPECT_EQ(refused.className, "ZdSearchLeafFactory");
  EXPECT_NE(refused.callpath.find("CreateBoolean() of ZdSearchLeafFactory\r\nInstantiate() of ZdSearchLeafFactory"),
            std::string::npos)
      << refused.callpath;
  // Nothing is left listening after the refusals and the leaves deleted above.
  EXPECT_EQ(file->GetListeners().GetNumListeners(), 1);
}

// Constants replace tests whose answer is known for every record. With no values, "<=" holds for
// none and ">" for all. "true" together with "no" covers every record. Each bound at the end of
// its type's range holds for all records: 2147483647 for Long, 0 for ULong, -32768 for Short and
// 65535 for UShort. "YES" with "1", and "<= 5", still need a record.
TEST_F(ZdSearchLeafFactoryTest, TestsKnownInAdvanceBecomeConstantLeaves) {
  const struct {
    int code;
    int16_t field;
    Values values;
    const char* kind;
  } cases[] = {
      {ZdSearchEquals, 0, Values({}, {}, {0}), "True"},
      {ZdSearchNotEquals, 0, Values({}, {}, {0}), "False"},
      {ZdSearchLTEquals, 0, Values(), "False"},
      {ZdSearchGreaterThan, 0, Values(), "True"},
      {ZdSearchContains, 0, Values({"a"}, {}, {0}), "True"},
      {ZdSearchEquals, 2, Values({"true", "no"}), "True"},
      {ZdSearchNotEquals, 2, Values({"true", "no"}), "False"},
      {ZdSearchEquals, 2, Values({"YES", "1"}), "Boolean"},
      {ZdSearchLTEquals, 4, Values({"2147483647"}), "True"},
      {ZdSearchGreaterThan, 4, Values({"2147483647"}), "False"},
      {ZdSearchGTEquals, 7, Values({"0"}), "True"},
      {ZdSearchGTEquals, 6, Values({"-32768"}), "True"},
      {ZdSearchLTEquals, 8, Values({"65535"}), "True"},
      {ZdSearchEquals, 4, Values({}, {}, {4}), "True"},
      {ZdSearchLTEquals, 4, Values({"5"}), "LTEquals<long>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " on " + file->FieldGetInfo(c.field)->GetName());
    std::unique_ptr<ZdSearchLeaf> leaf(
        factory.Instantiate(c.code, tree->GetRoot(), c.field, c.values.singles(), c.values.ranges(), c.values.fields()));
    EXPECT_EQ(Kind(leaf.get()), c.kind);
    // A constant leaf keeps the field and operator, and spends the negation in its choice.
    EXPECT_EQ(leaf->GetFieldNumber(), c.field);
  }
  // Every leaf built above has been destroyed, so only the one listener is left on the file.
  EXPECT_EQ(file->GetListeners().GetNumListeners(), 1);
}

// A constant leaf reports 0 for generality. It completes its rapid search without an index,
// finding all four records or none, and empties any list of single values it is given.
TEST_F(ZdSearchLeafFactoryTest, ConstantLeavesAreAnsweredBeforeAnyRecordIsRead) {
  for (bool holds : {true, false}) {
    std::unique_ptr<ZdSearchLeaf> leaf;
    if (holds)
      leaf = std::make_unique<ZdSearchLeafTautologyTrue>(tree->GetRoot(), 0, ZdSearchEquals);
    else
      leaf = std::make_unique<ZdSearchLeafTautologyFalse>(tree->GetRoot(), 0, ZdSearchEquals);
    EXPECT_EQ(leaf->CheckLeafForGenerality(), 0);
    EXPECT_TRUE(leaf->ExecuteRapidSearch());
    EXPECT_TRUE(leaf->GetEvaluationCompleted());
    EXPECT_EQ(Members(leaf->GetResultSet()), holds ? (Records{1, 2, 3, 4}) : Records{});
    ZdSearchValueTexts values;
    values.emplace_back("x");
    leaf->GetSingleValues(values);
    EXPECT_TRUE(values.empty());
  }
  // A statement of constant leaves only reads no record in the scan.
  querytest::Checked([&] {
    // Name = Name, and Long at or above the smallest 32-bit value, both hold for every record.
    // Both therefore become constant leaves, and the rapid search completes every leaf of the
    // statement.
    ZdSearchStump stump(file.get());
    ZdSearch search(&stump, nullptr);
    search.PrepareStatement("{Name} = {Name} OR {Long} >= -2147483648", 0);
    search.RapidLeafSearch(search.GetLeafList(), nullptr);
    for (ZdSearchLeaf* leaf : search.GetLeafList()) EXPECT_TRUE(leaf->GetEvaluationCompleted());
  });
}

// Flag records: 1 and 4 hold 1, 2 holds 0, 3 is blank. A blank flag counts as false, so the false
// records are 2 and 3. "= {Flag2}" finds 1 (1 and 1) and 3 (blank and 0). Adding the constant 1
// adds record 4. "{Long} = 2, #Missing#" finds 3 by value and 2 as blank.
TEST_F(ZdSearchLeafFactoryTest, BooleanAndMissingValueLeavesTestWhatTheRecordHolds) {
  EXPECT_EQ(Search("{Flag} = \"YES\", \"1\""), (Records{1, 4}));
  EXPECT_EQ(Search("{Flag} = \"TRUE\""), (Records{1, 4}));
  // "Y" and "T" are no truth words here: the leaf looks for false records.
  EXPECT_EQ(Search("{Flag} = \"Y\""), (Records{2, 3}));
  EXPECT_EQ(Search("{Flag} = \"T\", \"no\""), (Records{2, 3}));
  EXPECT_EQ(Search("{Flag} != 1"), (Records{2, 3}));
  EXPECT_EQ(Search("{Flag} = \"true\", \"no\""), (Records{1, 2, 3, 4}));
  EXPECT_EQ(Search("{Flag} != \"true\", \"no\""), Records{});
  EXPECT_EQ(Search("{Flag} = {Flag2}"), (Records{1, 3}));
  EXPECT_EQ(Search("{Flag} = 1, {Flag2}"), (Records{1, 3, 4}));
  EXPECT_EQ(Search("{Name} = #Missing#"), (Records{2}));
  EXPECT_EQ(Search("{Day} != #Missing#"), (Records{1, 3, 4}));
  EXPECT_EQ(Search("{Note} = #Missing#"), (Records{1, 2, 3, 4}));
  EXPECT_EQ(Search("{Long} = 2, #Missing#"), (Records{2, 3}));
  EXPECT_EQ(Search("{Long} != 2, #Missing#"), (Records{1, 4}));
  EXPECT_EQ(ErrorOf([&] { ZdSearchFile(file.get(), "{Flag} = 1-2", 0, nullptr); }),
            "Range values make no sense for a BOOLEAN field.");

  // "yes" and "1" reduce to the one truth value true, reported as the text "true".
  const Values values({"yes", "1"});
  ZdSearchLeafBooleanEquals leaf(tree->GetRoot(), 2, values.singles(), values.ranges(), values.fields());
  EXPECT_TRUE(leaf.GetValue());
  EXPECT_TRUE(leaf.GetSingleValue());
  ZdSearchValueTexts texts;
  leaf.GetSingleValues(texts);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_STREQ(texts[0], "true");
  // The missing-value leaf reports one empty text, whatever values it was given.
  ZdSearchLeafNull null(tree->GetRoot(), 0, ZdSearchIsMissing, values.singles(), values.ranges(), values.fields());
  null.GetSingleValues(texts);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_STREQ(texts[0], "");
}

// The same statements on a flag field with and without an index. "= 0, {Flag2}" finds 1 (1 equals
// 1), 2 (0) and 3 (blank counts as false), but not 4 (1 against a blank).
TEST_F(ZdSearchLeafFactoryTest, AnIndexedBooleanFieldGivesTheSameRecords) {
  const std::vector<std::vector<std::string>> rows = {{"1", "1"}, {"0", "1"}, {"", "0"}, {"1", ""}};
  for (bool index : {false, true}) {
    auto flags = Open(index ? "indexed" : "plain", {{"Flag", 'L', 1, index}, {"Flag2", 'L', 1}}, rows);
    const struct {
      const char* statement;
      Records expected;
    } cases[] = {
        {"{Flag} = 1", {1, 4}}, {"{Flag} = no", {2, 3}}, {"{Flag} != yes", {2, 3}}, {"{Flag} = 0, {Flag2}", {1, 2, 3}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.statement) + (index ? " indexed" : ""));
      querytest::Checked([&] {
        ZdSearchFile(flags.get(), c.statement, 0, nullptr);
        EXPECT_EQ(Members(flags->GetSelectionSet()), c.expected);
      });
    }
    // A record that arrives while a tree is alive is tested against the truth value too.
    ZdRelateTree flagTree(flags.get());
    const Values yes({"yes"});
    ZdSearchLeafBooleanEquals leaf(flagTree.GetRoot(), 0, yes.singles(), yes.ranges(), yes.fields());
    leaf.Evaluate(nullptr);
    ZdTransaction* transaction = flags->BeginTransaction(true);
    // Appended as record 5 with a true flag and record 6 with a false one; only record 5 joins the
    // result, before the transaction ends.
    Append(*flags, transaction, {"1", "0"});
    Append(*flags, transaction, {"0", "0"});
    EXPECT_EQ(Members(leaf.GetResultSet()), (Records{1, 4, 5}));
    flags->EndTransaction(transaction);
  }
}

}  // namespace
