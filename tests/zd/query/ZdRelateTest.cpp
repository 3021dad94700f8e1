// Relating record sets between files of a relate tree: OR and AND, one record, keys of two fields, a file
// related to itself, paths through a third file, progress and cancel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../records/ZdFakeProgress.h"
#include "QueryTestSupport.h"
#include "ZdRaised.h"
#include "ZdRelate.h"
#include "ZdRelateTree.h"

namespace {

using querytest::Members;
using querytest::Records;
using querytest::SetOf;

// Each test relates within Foods (1 F1, 2 F2, 3 F3, 4 F4), Portions (1 F1, 2 F1, 3 F2, 4 F3, 5 F3,
// 6 F9) and Notes (1 F2, 2 F4, 3 F2); Notes is indexed on FoodCode, as the relations need.
class ZdRelateTest : public querytest::QueryTest {
protected:
  void SetUp() override {
    QueryTest::SetUp();
    foods = OpenFoods();
    portions = OpenPortions();
    notes = Open("Notes", {{"FoodCode", 'A', 4, true}, {"Text", 'A', 10}},
                 {{"F2", "sweet"}, {"F4", "dried"}, {"F2", "juicy"}});
  }

  // Foods(Portions by FoodCode = Code, and with twoFields also Group = Group; Notes by FoodCode = Code).
  std::unique_ptr<ZdRelateTree> Tree(bool twoFields = false) {
    auto tree = std::make_unique<ZdRelateTree>(foods.get());
    ZdRelateNode portion(portions.get());
    portion.AddRelation("FoodCode", "Code");
    // With the second relation a key matches only when both FoodCode and Group are equal, so
    // Portions 2 (F1 G2) no longer matches Foods 1 (F1 G1).
    if (twoFields) portion.AddRelation("Group", "Group");
    tree->AddNode("Foods", portion);
    ZdRelateNode note(notes.get());
    note.AddRelation("FoodCode", "Code");
    // Notes is a sibling of Portions under Foods, so relating Portions to Notes has to pass
    // through Foods.
    tree->AddNode("Foods", note);
    return tree;
  }

  std::unique_ptr<TXDFile> foods, portions, notes;
};

TEST_F(ZdRelateTest, RelatedRecordsAreAddedOrIntersected) {
  auto tree = Tree();
  ZdRelate relate(tree.get());
  // A source record's key is its FoodCode or Code: Foods {1, 3} are F1 and F3, which match
  // Portions 1, 2, 4 and 5; OR adds them to {6} and AND keeps only {1, 3, 4} ∩ {1, 2, 4, 5} = {1,
  // 4}.
  const struct {
    const char* name;
    ZdFile* source;
    ZdFile* target;
    Records from;
    Records before;
    // When source and target are the same file, the result is a copy of from whatever andFlag
    // says, so {2} becomes {1, 3} in both "itself" cases.
    bool andFlag;
    // A nonzero record relates that one source record alone: "one record" has from {1} (F1), yet
    // record 3 (F3) gives Portions {4, 5}.
    uint32_t record;
    Records after;
  } cases[] = {
      {"down, OR", foods.get(), portions.get(), {1, 3}, {6}, false, 0, {1, 2, 4, 5, 6}},
      {"down, AND", foods.get(), portions.get(), {1, 3}, {1, 3, 4}, true, 0, {1, 4}},
      {"up", portions.get(), foods.get(), {3, 6}, {}, false, 0, {2}},
      {"one record", foods.get(), portions.get(), {1}, {}, false, 3, {4, 5}},
      {"nothing", foods.get(), portions.get(), {}, {2}, false, 0, {2}},
      {"through the root", portions.get(), notes.get(), {3}, {}, false, 0, {1, 3}},
      {"one record through the root", portions.get(), notes.get(), {}, {}, false, 3, {1, 3}},
      {"itself, AND", foods.get(), foods.get(), {1, 3}, {2}, true, 0, {1, 3}},
      {"itself, OR", foods.get(), foods.get(), {1, 3}, {2}, false, 0, {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZdSet from = SetOf(c.source->GetNumRecords(), c.from);
    ZdSet to = SetOf(c.target->GetNumRecords(), c.before);
    // Each case starts from fresh sets, because Relate writes its result into to.
    relate.Relate(c.source, c.target, &from, &to, c.record, c.andFlag, nullptr);
    EXPECT_EQ(Members(to), c.after);
    // The source set is read, never changed.
    EXPECT_EQ(Members(from), c.from);
  }
  // The keys listened to their files only while they related.
  for (ZdFile* file : {static_cast<ZdFile*>(foods.get()), static_cast<ZdFile*>(portions.get())})
    EXPECT_EQ(file->GetListeners().GetNumListeners(), 1);
}

TEST_F(ZdRelateTest, AKeyOfTwoFieldsMatchesOnlyWhenBothAreEqual) {
  auto tree = Tree(true);
  ZdRelate relate(tree.get());
  ZdSet from = SetOf(4, {1, 3});
  ZdSet to(6);
  // Foods 1 is F1 G1 and Foods 3 is F3 G2, matching only Portions 1 and 4.
  relate.Relate(foods.get(), portions.get(), &from, &to, 0, false, nullptr);
  EXPECT_EQ(Members(to), (Records{1, 4}));
  ZdSet back(4);
  ZdSet portionSet = SetOf(6, {2, 5, 6});
  // Portions 2 (F1 G2), 5 (F3 G1) and 6 (F9 G1) have no food with both fields equal, so nothing is
  // related back.
  relate.Relate(portions.get(), foods.get(), &portionSet, &back, 0, false, nullptr);
  EXPECT_EQ(Members(back), Records{});
}

TEST_F(ZdRelateTest, LongKeyValuesKeepTheirOwnPlaceInTheKey) {
  // Values longer than 32 characters in the first of two key fields.
  const std::string common(36, 'x');
  // Both files have 40-character fields whose values differ only from the 37th character on;
  // Children 4 ends in "AB" and so matches no parent.
  auto parents = Open("Parents", {{"Long", 'A', 40, true}, {"Kind", 'A', 2, true}},
                      {{common + "A", "k1"}, {common + "B", "k1"}, {common + "A", "k2"}});
  auto children = Open("Children", {{"Long", 'A', 40, true}, {"Kind", 'A', 2, true}},
                       {{common + "B", "k1"}, {common + "A", "k1"}, {common + "A", "k2"}, {common + "AB", "k1"}});
  ZdRelateTree tree(parents.get());
  ZdRelateNode child(children.get());
  child.AddRelation("Long", "Long");
  child.AddRelation("Kind", "Kind");
  tree.AddNode("Parents", child);
  ZdRelate relate(&tree);
  for (int32_t parent = 1; parent <= 3; ++parent) {
    SCOPED_TRACE(parent);
    ZdSet to(4);
    // With no source set, only the given record number is related.
    relate.Relate(parents.get(), children.get(), nullptr, &to, static_cast<uint32_t>(parent), false, nullptr);
    // Parent 1 (…A k1) matches child 2, parent 2 (…B k1) matches child 1, and parent 3 (…A k2)
    // matches child 3.
    EXPECT_EQ(Members(to), (Records{parent == 1 ? 2 : parent == 2 ? 1 : 3}));
  }
}

TEST_F(ZdRelateTest, WithoutATargetSetTheSelectionChangesAndIsRecounted) {
  auto tree = Tree();
  ZdRelate relate(tree.get());
  ZdSet from = SetOf(4, {1, 3});
  // With a null target the result goes to the target file's selection set.
  relate.Relate(foods.get(), portions.get(), &from, nullptr, 0, true, nullptr);
  EXPECT_EQ(Members(portions->GetSelectionSet()), (Records{1, 2, 4, 5}));
  // The count of records in the selection is updated to match the new set.
  EXPECT_EQ(portions->GetRecordsInSelection(), 4);
  // A file related to itself copies its selection.
  foods->GetSelectionSet() = SetOf(4, {2});
  // Both sets are null, so the source's own selection is the input.
  relate.Relate(foods.get(), foods.get(), nullptr, nullptr, 0, false, nullptr);
  EXPECT_EQ(Members(foods->GetSelectionSet()), (Records{2}));
  // Only the set was assigned above; the count of 1 comes from the relate.
  EXPECT_EQ(foods->GetRecordsInSelection(), 1);
}

TEST_F(ZdRelateTest, OnlyTheRelatedRecordsOfEachStepTakePartInTheNext) {
  // What an earlier search left in the set of the node between two files is not related on.
  auto tree = Tree();
  // Foods 4 (F4) is marked in the root node's set; were it related on, Notes 2 (F4) would join the
  // result.
  tree->GetRoot()->GetSet()->SelectRecord(4, true);
  ZdRelate relate(tree.get());
  ZdSet from = SetOf(6, {3});
  ZdSet to(3);
  relate.Relate(portions.get(), notes.get(), &from, &to, 0, false, nullptr);
  // Portions 3 is F2, which leads to Foods 2 alone and from there to Notes 1 and 3.
  EXPECT_EQ(Members(to), (Records{1, 3}));
}

TEST_F(ZdRelateTest, KeyFieldsNeedAnIndexAndAFileOfTheTree) {
  auto tree = std::make_unique<ZdRelateTree>(foods.get());
  ZdRelateNode portion(portions.get());
  // The parent field Name has no index, and the relate refuses it.
  portion.AddRelation("Grams", "Name");
  tree->AddNode("Foods", portion);
  ZdRelate relate(tree.get());
  ZdSet from = SetOf(4, {1});
  ZdSet to = SetOf(6, {2});
  const ZdRaised raised = RaisedBy([&] { relate.Relate(foods.get(), portions.get(), &from, &to, 0, false, nullptr); });
  EXPECT_EQ(raised.message, "Field \"Name\" of \"" + Path("Foods.txd") + "\" has no index");
  EXPECT_NE(raised.callpath.find("Relate() of ZdRelate"), std::string::npos) << raised.callpath;
  // A failed relate leaves the target set as it was.
  EXPECT_EQ(Members(to), (Records{2}));
  // Notes is not in this tree, so no node is found; the message is its file path.
  EXPECT_EQ(ErrorOf<ZdRelateNodeNotFound>([&] { relate.Relate(foods.get(), notes.get(), &from, nullptr, 0, false, nullptr); }),
            Path("Notes.txd"));
  // The one listener left on Foods is the tree's node.
  EXPECT_EQ(foods->GetListeners().GetNumListeners(), 1);
}

class ZdRelateProgressTest : public querytest::QueryTest {
protected:
  void SetUp() override {
    QueryTest::SetUp();
    std::vector<std::vector<std::string>> rows;
    // Big holds K1 to K1200, Same holds K1 1200 times, and Small holds K1, K600, K2 and K1100.
    for (int i = 1; i <= 1200; ++i) rows.push_back({"K" + std::to_string(i)});
    big = Open("Big", {{"Key", 'A', 6, true}}, rows);
    same = Open("Same", {{"Key", 'A', 6, true}}, std::vector<std::vector<std::string>>(1200, {"K1"}));
    small = Open("Small", {{"Key", 'A', 6, true}}, {{"K1"}, {"K600"}, {"K2"}, {"K1100"}});
  }

  std::unique_ptr<ZdRelateTree> Tree(ZdFile* root) {
    auto tree = std::make_unique<ZdRelateTree>(root);
    ZdRelateNode child(small.get());
    child.AddRelation("Key", "Key");
    // The child hangs from the root, found by the root file's title.
    tree->AddNode(root->GetTitle(), child);
    return tree;
  }

  std::unique_ptr<TXDFile> big, same, small;
};

TEST_F(ZdRelateProgressTest, ProgressIsReportedWhenTheWalkPassesRecordNumbers500Apart) {
  auto tree = Tree(big.get());
  ZdRelate relate(tree.get());
  ZdSet from = SetOf(1200, {1, 2, 600, 1100});
  ZdSet to(4);
  ZdFakeProgress progress;
  relate.Relate(big.get(), small.get(), &from, &to, 0, false, &progress);
  EXPECT_EQ(Members(to), (Records{1, 2, 3, 4}));
  EXPECT_EQ(progress.actions, std::vector<std::string>{"Relating files..."});
  EXPECT_EQ(progress.details, std::vector<std::string>{"\"Big\" -> \"Small\""});
  EXPECT_EQ(progress.minimum, 1);
  EXPECT_EQ(progress.maximum, 1200);
  // The walk starts at 1 and ends at 1200; it reports 600 (599 past 1) and 1100 (500 past 600),
  // but not 2, which is only one past the last report.
  EXPECT_EQ(progress.positions, (std::vector<int32_t>{1, 600, 1100, 1200}));
  // The two questions match the two positions reported between the start and the end.
  EXPECT_EQ(progress.questions, 2);
}

TEST_F(ZdRelateProgressTest, RecordsSharingAKeyValueAreLookedUpOnce) {
  auto tree = Tree(same.get());
  ZdRelate relate(tree.get());
  ZdSet from(1200);
  from.AllRecords();
  ZdSet to(4);
  ZdFakeProgress progress;
  relate.Relate(same.get(), small.get(), &from, &to, 0, false, &progress);
  // Every record shares the key K1, which matches only Small 1.
  EXPECT_EQ(Members(to), (Records{1}));
  // One step for the one value: the walk never reaches a report mark.
  EXPECT_EQ(progress.positions, (std::vector<int32_t>{1, 1200}));
}

TEST_F(ZdRelateProgressTest, ACancelLeavesTheTargetAndItsSelectionAsTheyWere) {
  auto tree = Tree(big.get());
  ZdRelate relate(tree.get());
  ZdSet from = SetOf(1200, {1, 600, 1100});
  small->GetSelectionSet() = SetOf(4, {4});
  small->CheckSystemSet();
  // The canceled relate is tried once with no target set and once with a target set; owned frees
  // the set after each pass.
  for (ZdSet* target : {static_cast<ZdSet*>(nullptr), new ZdSet(SetOf(4, {2}))}) {
    std::unique_ptr<ZdSet> owned(target);
    ZdFakeProgress progress(0);
    const ZdRaised raised = RaisedBy<ZdRelateCanceledException>(
        [&] { relate.Relate(big.get(), small.get(), &from, target, 0, false, &progress); });
    EXPECT_EQ(raised.message, "Relate cancelled by user");
    EXPECT_EQ(raised.className, "ZdRelate");
    EXPECT_EQ(raised.level, 3);
    // A canceled relate leaves the target set, the target file's selection and its count
    // unchanged.
    if (target) {
      EXPECT_EQ(Members(*target), (Records{2}));
    }
    EXPECT_EQ(Members(small->GetSelectionSet()), (Records{4}));
    EXPECT_EQ(small->GetRecordsInSelection(), 1);
    // After the cancel only the tree's nodes still listen to the files.
    EXPECT_EQ(big->GetListeners().GetNumListeners(), 1);
    EXPECT_EQ(small->GetListeners().GetNumListeners(), 1);
  }
}

TEST_F(ZdRelateTest, NumericKeysOfDifferentTypesRelateByValue) {
  // Longs is related to Shorts, UShorts and Numbers, each by Key = Key.
  auto longs = Open("Longs", {{"Key", 'I', 7, true}}, {{"-1"}, {"65535"}, {"3"}, {"65539"}, {"70000"}});
  auto shorts = Open("Shorts", {{"Key", 'S', 6, true}}, {{"-1"}, {"3"}, {"-2"}});
  auto ushorts = Open("UShorts", {{"Key", 'U', 6, true}}, {{"65535"}, {"3"}});
  auto numbers = Open("Numbers", {{"Key", 'N', 8, true}}, {{"3"}, {"2.5"}, {"-1"}, {"65535"}});
  ZdRelateTree tree(longs.get());
  for (ZdFile* file : {static_cast<ZdFile*>(shorts.get()), static_cast<ZdFile*>(ushorts.get()),
                       static_cast<ZdFile*>(numbers.get())}) {
    ZdRelateNode node(file);
    node.AddRelation("Key", "Key");
    tree.AddNode("Longs", node);
  }
  ZdRelate relate(&tree);
  const struct {
    const char* name;
    ZdFile* source;
    ZdFile* target;
    Records from;
    Records related;
  } cases[] = {
      {"Short -1 is Long -1, not 65535", shorts.get(), longs.get(), {1}, {1}},
      {"Short 3 is Long 3", shorts.get(), longs.get(), {2}, {3}},
      {"Long 65539 is no Short 3", longs.get(), shorts.get(), {4}, {}},
      {"Long 65535 is no Short -1", longs.get(), shorts.get(), {2}, {}},
      {"Long 65535 is Unsigned Short 65535", longs.get(), ushorts.get(), {2}, {1}},
      {"Long -1 is no Unsigned Short", longs.get(), ushorts.get(), {1}, {}},
      {"Short -1 through Long -1 finds no Unsigned Short", shorts.get(), ushorts.get(), {1}, {}},
      {"Unsigned Short 65535 through Long 65535 is no Short -1", ushorts.get(), shorts.get(), {1}, {}},
      {"Number 3 is Long 3, 2.5 no Long", numbers.get(), longs.get(), {1, 2}, {3}},
      {"Longs 3 and 65535 are Numbers", longs.get(), numbers.get(), {2, 3}, {1, 4}},
      {"Number -1 through Long -1 is Short -1", numbers.get(), shorts.get(), {3}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked turns a ZdException into a failure carrying its message, so one bad case does not
    // hide the rest.
    querytest::Checked([&] {
      ZdSet from = SetOf(c.source->GetNumRecords(), c.from);
      ZdSet to(c.target->GetNumRecords());
      relate.Relate(c.source, c.target, &from, &to, 0, false, nullptr);
      EXPECT_EQ(Members(to), c.related);
    });
  }
}

}  // namespace
