// Search nodes on hand-built trees: evaluation, NOT by De Morgan, sets carried between related files, the
// answer written into a selection, the refusals of leaves and interior nodes, progress and cancel, and the
// nodes' reactions to records added, changed and removed while the tree is alive.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../records/ZdFakeProgress.h"
#include "QueryTestSupport.h"
#include "ZdRaised.h"
#include "ZdRelateTree.h"
#include "ZdSearchLeafAlpha.h"

namespace {

using querytest::Complement;
using querytest::Members;
using querytest::Records;
using querytest::SetOf;
using querytest::Values;

using Equals = ZdSearchLeafAlphaEquals<ZdAlphaCompareNoCase>;
using Begins = ZdSearchLeafAlphaBegins<ZdAlphaCompareNoCase>;

class ZdSearchNodeTest : public querytest::QueryTest {
protected:
  void SetUp() override {
    QueryTest::SetUp();
    people = Open("people", {{"A", 'A', 4, true}, {"B", 'A', 4}}, {{"x", "y"}, {"x", "n"}, {"n", "y"}, {"n", "n"}});
    foods = OpenFoods();
    portions = OpenPortions();
  }

  // A leaf {field} = value over the node.
  static ZdSearchLeaf* Eq(ZdRelateNode* node, int16_t field, const char* value) {
    const Values values({value});
    return new Equals(node, field, values.singles(), values.ranges(), values.fields());
  }

  std::unique_ptr<ZdRelateTree> FoodTree() { return QueryTest::FoodTree(*foods, *portions); }

  std::unique_ptr<TXDFile> people, foods, portions;
};

TEST_F(ZdSearchNodeTest, LeavesAndInteriorNodesRefuseWhatTheyCannotBe) {
  auto tree = FoodTree();
  ZdRelateNode* node = tree->GetRoot();
  std::unique_ptr<ZdSearchLeaf> leaf(Eq(node, 0, "F1"));
  std::unique_ptr<ZdSearchLeaf> other(Eq(node, 0, "F2"));
  const struct {
    std::function<void()> call;
    const char* message;
    const char* className;
  } cases[] = {
      {[&] { leaf->GetResult(1); }, "ZdSearchLeaf only contains a single result", "ZdSearchLeaf"},
      {[&] { leaf->GetRelateNode(1); }, "ZdSearchLeaf only contains a single relate node", "ZdSearchLeaf"},
      {[&] { leaf->SetLeftChild(other.get()); }, "ZdSearchLeaf can not have a left child", "ZdSearchLeaf"},
      {[&] { leaf->SetRightChild(other.get()); }, "ZdSearchLeaf can not have a right child", "ZdSearchLeaf"},
      {[&] { leaf->SetParent(other.get()); }, "Parent of ZdSearchLeaf must be a ZdSearchInteriorNode", "ZdSearchLeaf"},
  };
  for (const auto& c : cases) {
    const ZdRaised raised = RaisedBy(c.call);
    EXPECT_EQ(raised.message, c.message);
    EXPECT_EQ(raised.className, c.className);
  }
  EXPECT_EQ(leaf->GetResult(0), &leaf->GetResultSet());
  EXPECT_EQ(leaf->GetRelateNode(0), node);

  ZdSearchInteriorNode interior(tree.get(), ZdSearchAnd, leaf.release(), other.release(), "");
  EXPECT_EQ(interior.GetNumResults(), 2);
  EXPECT_FALSE(interior.GetEvaluationCompleted());
  const ZdRaised early = RaisedBy([&] { interior.GetResult(1); });
  EXPECT_EQ(early.message, "Attempt to retrieve result 1 from ZdSearchInteriorNode before it's evaluation");
  EXPECT_EQ(early.className, "ZdSearchInteriorNode");
  const ZdRaised outside = RaisedBy([&] { interior.GetRelateNode(5); });
  EXPECT_EQ(outside.message, "Index 5 out of range; array is from 0 to 1");
  EXPECT_EQ(outside.className, "ZdVector");
  EXPECT_EQ(interior.GetRelateNode(1), tree->GetNode("Portions"));
  std::unique_ptr<ZdSearchLeaf> third(Eq(node, 0, "F3"));
  EXPECT_EQ(ErrorOf([&] { interior.SetParent(third.get()); }),
            "Parent of ZdSearchInteriorNode must be a ZdSearchInteriorNode");

  // A sets-of-interest name that is no node: the node is not made and the caller keeps the children.
  std::unique_ptr<ZdSearchLeaf> left(Eq(node, 0, "F1"));
  EXPECT_EQ(ErrorOf<ZdRelateNodeNotFound>(
                [&] { ZdSearchInteriorNode bad(tree.get(), ZdSearchOr, left.get(), third.get(), "Foods|Nothing"); }),
            "Nothing");
  EXPECT_EQ(left->GetParent(), nullptr);

  // A leaf over an empty file has nothing to check.
  auto empty = Open("empty", {{"A", 'A', 4}}, {});
  ZdRelateTree emptyTree(empty.get());
  std::unique_ptr<ZdSearchLeaf> nothing(Eq(emptyTree.GetRoot(), 0, "x"));
  EXPECT_TRUE(nothing->GetEvaluationCompleted());
}

TEST_F(ZdSearchNodeTest, NegatingAnInteriorNodeFollowsDeMorgan) {
  ZdRelateTree tree(people.get());
  ZdRelateNode* node = tree.GetRoot();
  const struct {
    uint8_t connective;
    bool negate;
    Records expected;
  } cases[] = {
      {ZdSearchAnd, false, {1}},
      {ZdSearchAnd, true, {2, 3, 4}},
      {ZdSearchOr, false, {1, 2, 3}},
      {ZdSearchOr, true, {4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.connective) + (c.negate ? " negated" : ""));
    ZdSearchInteriorNode root(&tree, c.connective, Eq(node, 0, "x"), Eq(node, 1, "Y"), nullptr);
    if (c.negate) root.Negate();
    EXPECT_EQ(root.GetConnective(), c.negate ? 1 - c.connective : c.connective);
    EXPECT_EQ(static_cast<ZdSearchLeaf*>(root.GetLeftChild())->GetNot(), c.negate);
    EXPECT_EQ(static_cast<ZdSearchLeaf*>(root.GetRightChild())->GetNot(), c.negate);
    root.Evaluate(nullptr);
    EXPECT_TRUE(root.GetEvaluationCompleted());
    EXPECT_EQ(Members(*root.GetResult(0)), c.expected);
  }
}

TEST_F(ZdSearchNodeTest, TheAnswerIsCopiedIntoASetOrIntersectedWithIt) {
  ZdRelateTree tree(people.get());
  ZdRelateNode* node = tree.GetRoot();
  std::unique_ptr<ZdSearchLeaf> leaf(Eq(node, 0, "x"));
  leaf->Evaluate(nullptr);
  ZdSearchInteriorNode interior(&tree, ZdSearchOr, Eq(node, 0, "x"), Eq(node, 1, "y"), nullptr);
  interior.Evaluate(nullptr);
  const struct {
    ZdSearchNode* root;
    char andFlag;
    Records expected;
  } cases[] = {
      {leaf.get(), 0, {1, 2}},
      {leaf.get(), 1, {2}},
      {&interior, 0, {1, 2, 3}},
      {&interior, 1, {2, 3}},
  };
  for (const auto& c : cases) {
    people->GetSelectionSet() = SetOf(4, {2, 3, 4});
    c.root->LoadSetFromResult(&tree, node, nullptr, c.andFlag, nullptr);
    EXPECT_EQ(Members(people->GetSelectionSet()), c.expected);
    ZdSet target = SetOf(4, {2, 3, 4});
    c.root->LoadSetFromResult(&tree, node, &target, c.andFlag, nullptr);
    EXPECT_EQ(Members(target), c.expected);
  }
}

TEST_F(ZdSearchNodeTest, RelatedFilesOfInterestEachGetTheirAnswer) {
  auto tree = FoodTree();
  ZdRelateNode* food = tree->GetNode("Foods");
  ZdRelateNode* portion = tree->GetNode("Portions");
  const struct {
    uint8_t connective;
    Records foods;
    Records portions;
  } cases[] = {
      // Foods of group G1 related to a portion of 100 grams, and portions of 100 grams of a food of G1.
      {ZdSearchAnd, {1}, {1}},
      {ZdSearchOr, {1, 2}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connective);
    ZdSearchInteriorNode root(tree.get(), c.connective, Eq(food, 1, "G1"), Eq(portion, 2, "100"), "");
    EXPECT_EQ(ErrorOf([&] { root.LoadSetFromResult(tree.get(), food, nullptr, 0, nullptr); }),
              "Evaluate() must be called before attempts are made to retrieve results");
    root.Evaluate(nullptr);
    EXPECT_EQ(Members(*root.GetResult(0)), c.foods);
    EXPECT_EQ(Members(*root.GetResult(1)), c.portions);
    // The right child's answer went into the relate tree's sets: portions of 100 grams and their foods.
    EXPECT_EQ(Members(*food->GetSet()), (Records{1}));
    EXPECT_EQ(Members(*portion->GetSet()), (Records{1}));
    root.LoadSetFromResult(tree.get(), food, nullptr, 0, nullptr);
    root.LoadSetFromResult(tree.get(), portion, nullptr, 0, nullptr);
    EXPECT_EQ(Members(foods->GetSelectionSet()), c.foods);
    EXPECT_EQ(Members(portions->GetSelectionSet()), c.portions);
  }

  // One file of interest: its answer is carried to another file on request.
  ZdSearchInteriorNode one(tree.get(), ZdSearchAnd, Eq(food, 1, "G1"), Eq(portion, 2, "100"), "Portions");
  one.Evaluate(nullptr);
  EXPECT_EQ(one.GetNumResults(), 1);
  EXPECT_EQ(Members(*one.GetResult(0)), (Records{1}));
  ZdSet target = SetOf(4, {3});
  EXPECT_EQ(ErrorOf([&] { one.LoadSetFromResult(tree.get(), food, &target, 0, nullptr); }),
            "Index 1 out of range; array is from 0 to 0");
  // A leaf root carries its own file's records to another file.
  std::unique_ptr<ZdSearchLeaf> leaf(Eq(portion, 2, "60"));
  leaf->Evaluate(nullptr);
  leaf->LoadSetFromResult(tree.get(), food, &target, 0, nullptr);
  EXPECT_EQ(Members(target), (Records{3}));
  target = SetOf(4, {1, 3});
  leaf->LoadSetFromResult(tree.get(), food, &target, 1, nullptr);
  EXPECT_EQ(Members(target), (Records{3}));
}

TEST_F(ZdSearchNodeTest, InteriorChildrenMustCoverTheSameFiles) {
  auto tree = FoodTree();
  ZdRelateNode* food = tree->GetNode("Foods");
  auto* child = new ZdSearchInteriorNode(tree.get(), ZdSearchAnd, Eq(food, 1, "G1"), Eq(food, 0, "F1"), "Foods");
  ZdSearchInteriorNode root(tree.get(), ZdSearchAnd, child, Eq(food, 0, "F1"), "");
  const ZdRaised raised = RaisedBy([&] { root.Evaluate(nullptr); });
  EXPECT_EQ(raised.message, "All interior nodes of a search tree must contain the same sets.");
  EXPECT_EQ(raised.className, "ZdSearchInteriorNode");
  EXPECT_NE(raised.callpath.find("LoadNodeSetsFromLeftChild() of ZdSearchInteriorNode"), std::string::npos);
}

TEST_F(ZdSearchNodeTest, NestedGroupsOverRelatedFilesCombineOnlyTheirOwnAnswers) {
  auto tree = FoodTree();
  ZdRelateNode* food = tree->GetNode("Foods");
  ZdRelateNode* portion = tree->GetNode("Portions");
  auto prefix = [&](const char* value) {
    const Values values({value});
    return new Begins(food, 2, values.singles(), values.ranges(), values.fields());
  };
  const struct {
    const char* name;
    const char* firstPortion;
    const char* secondPortion;
    int16_t secondField;
    Records foods;
    Records portions;
  } cases[] = {
      // ({Foods.Group} = G1 AND {Portions.Grams} = 50) AND ({Portions.Group} = G1 AND {Foods.Name} &> p)
      {"both groups hold for pear", "50", "G1", 1, {2}, {3}},
      // ({Foods.Group} = G1 AND {Portions.Grams} = 50) AND ({Portions.Grams} = 100 AND {Foods.Name} &> p):
      // no food has both a portion of 50 and one of 100 grams.
      {"no food has both portions", "50", "100", 2, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* first = new ZdSearchInteriorNode(tree.get(), ZdSearchAnd, Eq(food, 1, "G1"), Eq(portion, 2, c.firstPortion), "");
    auto* second =
        new ZdSearchInteriorNode(tree.get(), ZdSearchAnd, Eq(portion, c.secondField, c.secondPortion), prefix("p"), "");
    ZdSearchInteriorNode root(tree.get(), ZdSearchAnd, first, second, "");
    root.Evaluate(nullptr);
    EXPECT_EQ(Members(*root.GetResult(0)), c.foods);
    EXPECT_EQ(Members(*root.GetResult(1)), c.portions);
    // The left child's sets were taken over and the right child's consumed.
    EXPECT_FALSE(first->GetEvaluationCompleted());
    EXPECT_FALSE(second->GetEvaluationCompleted());
  }
}

TEST_F(ZdSearchNodeTest, NodesFollowRecordsAddedChangedAndRemoved) {
  ZdRelateTree tree(people.get());
  ZdRelateNode* node = tree.GetRoot();
  const int32_t listeners = people->GetListeners().GetNumListeners();
  std::unique_ptr<ZdSearchLeaf> plain(Eq(node, 0, "x"));
  std::unique_ptr<ZdSearchLeaf> negated(Eq(node, 0, "x"));
  negated->Negate();
  auto interior = std::make_unique<ZdSearchInteriorNode>(&tree, ZdSearchAnd, Eq(node, 0, "x"), Eq(node, 1, "y"), nullptr);
  plain->Evaluate(nullptr);
  negated->Evaluate(nullptr);
  interior->Evaluate(nullptr);
  ASSERT_EQ(Members(plain->GetResultSet()), (Records{1, 2}));
  ASSERT_EQ(Members(negated->GetResultSet()), (Records{3, 4}));
  ASSERT_TRUE(interior->GetEvaluationCompleted());
  // Two leaves, the interior node and its two leaves.
  EXPECT_EQ(people->GetListeners().GetNumListeners(), listeners + 5);

  ZdTransaction* transaction = people->BeginTransaction(true);
  // The field is indexed, but a record the index never saw is tested against the value.
  EXPECT_EQ(Append(*people, transaction, {"X", "q"}), 5);
  EXPECT_EQ(Members(plain->GetResultSet()), (Records{1, 2, 5}));
  EXPECT_EQ(Members(negated->GetResultSet()), (Records{3, 4}));
  EXPECT_TRUE(plain->GetEvaluationCompleted());
  // The interior node's answer for the file is stale: it drops it and stops listening.
  EXPECT_FALSE(interior->GetEvaluationCompleted());
  EXPECT_EQ(people->GetListeners().GetNumListeners(), listeners + 4);

  EXPECT_EQ(Append(*people, transaction, {"n", "y"}), 6);
  Change(*people, transaction, 3, 0, "x");
  EXPECT_EQ(Members(plain->GetResultSet()), (Records{1, 2, 3, 5}));
  EXPECT_EQ(Members(negated->GetResultSet()), (Records{4, 6}));

  // A removal deletes the record's place in every set.
  plain->FLRecordRemoved(*people, 2, nullptr);
  EXPECT_EQ(plain->GetResultSet().GetNumRecords(), 5);
  EXPECT_EQ(plain->GetToCheckSet().GetNumRecords(), 5);
  EXPECT_EQ(Members(plain->GetResultSet()), (Records{1, 2, 4}));

  // Ending the transaction refreshes the listeners: the leaves start over with every record to check.
  people->EndTransaction(transaction);
  EXPECT_FALSE(plain->GetEvaluationCompleted());
  EXPECT_EQ(plain->GetToCheckSet().GetNumSelected(), 6);
  plain->Evaluate(nullptr);
  negated->Evaluate(nullptr);
  EXPECT_EQ(Members(plain->GetResultSet()), (Records{1, 2, 3, 5}));
  EXPECT_EQ(Members(negated->GetResultSet()), (Records{4, 6}));

  // An evaluated interior node deletes a removed record's place from its answer.
  interior->Evaluate(nullptr);
  EXPECT_EQ(Members(*interior->GetResult(0)), (Records{1, 3}));
  interior->FLRecordRemoved(*people, 2, nullptr);
  EXPECT_EQ(interior->GetResult(0)->GetNumRecords(), 5);
  EXPECT_EQ(Members(*interior->GetResult(0)), (Records{1, 2}));

  plain.reset();
  negated.reset();
  interior.reset();
  EXPECT_EQ(people->GetListeners().GetNumListeners(), listeners);
}

TEST_F(ZdSearchNodeTest, ALeafReportsItsScanAndACancelLeavesTheRestToCheck) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 2500; ++i) rows.push_back({i % 2 ? "odd" : "even"});
  auto big = Open("big", {{"Kind", 'A', 4}}, rows);
  ZdRelateTree tree(big.get());
  std::unique_ptr<ZdSearchLeaf> leaf(Eq(tree.GetRoot(), 0, "odd"));
  ZdFakeProgress progress;
  leaf->Evaluate(&progress);
  EXPECT_EQ(progress.actions, std::vector<std::string>{"Searching..."});
  EXPECT_EQ(progress.details, std::vector<std::string>{"\"big\""});
  EXPECT_EQ(progress.minimum, 1);
  EXPECT_EQ(progress.maximum, 2500);
  EXPECT_EQ(progress.positions, (std::vector<int32_t>{1, 1000, 2000, 2500}));
  EXPECT_EQ(leaf->GetResultSet().GetNumSelected(), 1250);

  // Stopped at record 2000: the rest stays to check, and the NOT flag is applied to what was decided.
  std::unique_ptr<ZdSearchLeaf> negated(Eq(tree.GetRoot(), 0, "odd"));
  negated->Negate();
  ZdFakeProgress stop(1);
  negated->Evaluate(&stop);
  EXPECT_FALSE(negated->GetEvaluationCompleted());
  EXPECT_EQ(negated->GetToCheckSet().GetNumSelected(), 501);
  EXPECT_EQ(negated->GetToCheckSet().GetNextInSet(0), 2000);
  EXPECT_FALSE(negated->GetResultSet().GetIsInSet(1));
  EXPECT_TRUE(negated->GetResultSet().GetIsInSet(2));
  // Going on decides the rest with the same negation.
  negated->Evaluate(nullptr);
  EXPECT_TRUE(negated->GetEvaluationCompleted());
  ZdSet even = leaf->GetResultSet();
  even.NotSet();
  EXPECT_EQ(Members(negated->GetResultSet()), Members(even));
}

}  // namespace
