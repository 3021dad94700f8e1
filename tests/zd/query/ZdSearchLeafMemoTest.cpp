// Memo leaves: beginnings and contents of memos kept in the field or in the blob file, blank memos, memos
// without a zero byte, the constructor's refusals and an indexed memo field.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "ZdBlob.h"
#include "ZdRaised.h"
#include "ZdRelateTree.h"
#include "ZdSearchLeafMemo.h"

namespace {

using querytest::Complement;
using querytest::Members;
using querytest::Records;
using querytest::Values;

using MemoBegins = ZdSearchLeafMemoBegins<ZdAlphaCompareNoCase>;
using MemoContains = ZdSearchLeafMemoContains<ZdAlphaCompareNoCase>;

// Field number of Notes in the layout that OpenMemos builds, where Id is field 0.
constexpr int16_t kNotes = 1;

// Fixture that builds one six-record memo file per call; record n holds the nth memo in OpenMemos'
// list.
class ZdSearchLeafMemoTest : public querytest::QueryTest {
protected:
  // Id and a memo field of 20 characters: memos of fewer than 12 bytes stay in the field, the others go to
  // the blob file. A memo of nullopt is left blank; one given without its zero byte is stored without it.
  std::unique_ptr<TXDFile> OpenMemos(const std::string& name, bool index) {
    // The file starts with no rows; the records are appended by hand below so that each memo's
    // exact bytes, zero byte included, reach the blob.
    auto file = Open(name, {{"Id", 'I', 4}, {"Notes", 'B', 20, index}}, {});
    // 280 'a's, then " URGENT " and 20 'z's, 308 bytes in all, so "URGENT" starts at offset 281.
    const std::string urgent = std::string(280, 'a') + " URGENT " + std::string(20, 'z');
    // Sizes with the zero byte: 20, 13, blank, 309, 6 and 24, so only record 5, "short", stays in
    // the field.
    const std::vector<std::string> memos = {std::string("Dear Sir, thank you") + '\0', std::string(" dear friend") + '\0',
                                            "", urgent + '\0', std::string("short") + '\0',
                                            "no zero byte here at all"};
    ZdTransaction* transaction = file->BeginTransaction(true);
    // The same record buffer serves every append.
    ZdFileRecord& record = *file->GetCurrentRecord();
    for (size_t i = 0; i < memos.size(); ++i) {
      // Without this reset, record 3, which gets no PutBLOB, would keep record 2's memo.
      record.Clear();
      // Ids 1 to 6 match the record numbers that the tests expect.
      record.PutLong(0, static_cast<int32_t>(i + 1));
      // The size passed counts the trailing '\0' wherever one was appended.
      if (!memos[i].empty())
        record.PutBLOB(kNotes, std::make_unique<ZdBlob>(memos[i].data(), static_cast<int32_t>(memos[i].size())));
      file->AppendRecord(transaction, nullptr, true);
    }
    file->EndTransaction(transaction);
    return file;
  }
};

// Each case runs on a plain and an indexed field, each plain and negated. "dear" begins only
// record 1 because record 2 starts with a blank, while " DEAR" matches it once case is ignored. An
// empty contains value matches every memo except the blank record 3.
TEST_F(ZdSearchLeafMemoTest, MemosAreTestedWithoutRegardToCaseWithinTheirBounds) {
  const struct {
    const char* name;
    bool begins;
    Values values;
    Records expected;
  } cases[] = {
      {"&> dear: not after a blank", true, {"dear"}, {1}},
      {"&> two values", true, {"SHORT", " DEAR"}, {2, 5}},
      {"&> the whole memo without a zero byte", true, {"NO ZERO BYTE HERE AT ALL"}, {6}},
      {"&> longer than the memo", true, {"short and more"}, {}},
      {"& urgent beyond 255 characters", false, {"urgent"}, {4}},
      {"& empty: every memo that is not blank", false, {""}, {1, 2, 4, 5, 6}},
      {"& at the end of a memo without a zero byte", false, {"at all"}, {6}},
      {"& two values", false, {"THANK", "friend"}, {1, 2}},
  };
  // The index flag changes only how the file is built; every expectation is the same for both.
  for (bool index : {false, true}) {
    auto file = OpenMemos(index ? "indexed" : "plain", index);
    for (const auto& c : cases) {
      for (bool negated : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (index ? ", indexed" : "") + (negated ? ", negated" : ""));
        // A fresh tree and leaf for each run, so no result carries from one run into the next.
        ZdRelateTree tree(file.get());
        std::unique_ptr<ZdSearchLeaf> leaf;
        if (c.begins)
          leaf = std::make_unique<MemoBegins>(tree.GetRoot(), kNotes, c.values.singles(), c.values.ranges(),
                                              c.values.fields());
        else
          leaf = std::make_unique<MemoContains>(tree.GetRoot(), kNotes, c.values.singles(), c.values.ranges(),
                                                c.values.fields());
        if (negated) leaf->Negate();
        // No memo case counts as general.
        EXPECT_EQ(leaf->CheckLeafForGenerality(), 0);
        // Never answered from an index: every record to check is read.
        EXPECT_FALSE(leaf->ExecuteRapidSearch());
        // All six records, since the leaf did nothing through an index.
        EXPECT_EQ(leaf->GetToCheckSet().GetNumSelected(), 6);
        leaf->Evaluate(nullptr);
        // A blank memo never matches, so the negated contains leaf selects it.
        EXPECT_EQ(Members(*leaf->GetResult(0)), negated ? Complement(c.expected, 6) : c.expected);
      }
    }
  }
}

// A two-element range list or a field value (field 0, Id) is refused by each memo constructor; the
// expected texts are matched as the code raises them.
TEST_F(ZdSearchLeafMemoTest, RangesAndFieldValuesAreRefused) {
  auto file = OpenMemos("memos", false);
  ZdRelateTree tree(file.get());
  const Values ranges({}, {"a", "b"});
  const Values fields({}, {}, {0});
  const struct {
    // Builds a temporary leaf, so only its constructor runs.
    std::function<void()> make;
    const char* message;
    const char* className;
    const char* label;
  } cases[] = {
      {[&] { MemoBegins(tree.GetRoot(), kNotes, ranges.singles(), ranges.ranges(), ranges.fields()); },
       "Cannot use range values with BeginsWith operator", "ZdSearchLeafMemoBegins", "ZdSearchLeafMemoBegins()"},
      {[&] { MemoBegins(tree.GetRoot(), kNotes, fields.singles(), fields.ranges(), fields.fields()); },
       "Cannot use field values with BeginsWith operator ona MEMO field", "ZdSearchLeafMemoBegins",
       "ZdSearchLeafMemoBegins()"},
      {[&] { MemoContains(tree.GetRoot(), kNotes, ranges.singles(), ranges.ranges(), ranges.fields()); },
       "Cannot use range values with Contains operator", "ZdSearchLeafMemoContains",
       "ZdSerachLeafMemoContains() of ZdSearchLeafMemoContains"},
      {[&] { MemoContains(tree.GetRoot(), kNotes, fields.singles(), fields.ranges(), fields.fields()); },
       "Cannot use field values with Contains operator ona MEMO field", "ZdSearchLeafMemoContains",
       "ZdSerachLeafMemoContains() of ZdSearchLeafMemoContains"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Runs the call and gives back the raised error's message, class name and call path.
    const ZdRaised raised = RaisedBy(c.make);
    EXPECT_EQ(raised.message, c.message);
    EXPECT_EQ(raised.className, c.className);
    EXPECT_NE(raised.callpath.find(c.label), std::string::npos) << raised.callpath;
    // The count stays at 1 after every refused constructor, so a leaf that fails to construct
    // leaves no listener on the file.
    EXPECT_EQ(file->GetListeners().GetNumListeners(), 1);
  }
}

// The leaf is built without complaint; the refusal comes only when Evaluate reads a record.
TEST_F(ZdSearchLeafMemoTest, AFileTypeWithoutMemosPassesItsRefusalOn) {
  // A text field read as a memo: the fixed-width record keeps blobs only in memo fields.
  auto file = Open("texts", {{"Id", 'I', 4}, {"Text", 'A', 10}}, {{"1", "hello"}});
  ZdRelateTree tree(file.get());
  const Values values({"h"});
  // Field 1 is the text field "Text", not a memo.
  MemoContains leaf(tree.GetRoot(), 1, values.singles(), values.ranges(), values.fields());
  const ZdRaised raised = RaisedBy([&] { leaf.Evaluate(nullptr); });
  EXPECT_EQ(raised.message, "No BLOB file pointer available.");
  EXPECT_NE(raised.callpath.find("SingleRecordVerify() of ZdSearchLeafMemoContains"), std::string::npos)
      << raised.callpath;
}

}  // namespace
