// Relate trees: pre-order lookups by name, title, path and number, adding, removing and copying nodes,
// paths between nodes, and node sets that follow their files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "ZdRaised.h"
#include "ZdRelateTree.h"

namespace {

using querytest::Field;
using querytest::Members;
using querytest::Records;

// Each test uses four files titled R, A, B and C, each with two records in an unindexed Key field.
class ZdRelateTreeTest : public querytest::QueryTest {
protected:
  void SetUp() override {
    QueryTest::SetUp();
    for (const char* name : {"R", "A", "B", "C"}) files.push_back(Open(name, {{"Key", 'A', 4}}, {{"k1"}, {"k2"}}));
  }

  // Returns null for a title that no file has.
  ZdFile* File(const char* name) {
    for (auto& file : files)
      if (std::string(file->GetTitle()) == name) return file.get();
    return nullptr;
  }

  // R(A(C), B).
  std::unique_ptr<ZdRelateTree> SampleTree() {
    auto tree = std::make_unique<ZdRelateTree>(File("R"));
    tree->AddNode("R", ZdRelateNode(File("A")));
    tree->AddNode("A", ZdRelateNode(File("C")));
    tree->AddNode("R", ZdRelateNode(File("B")));
    return tree;
  }

  // The path array holds ZdRelateNode pointers, which are read back as node names.
  static std::vector<std::string> Names(const ZdArray& path) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < path.GetNumElements(); ++i) names.push_back(path.GetValue<ZdRelateNode*>(i)->GetName());
    return names;
  }

  std::vector<std::unique_ptr<TXDFile>> files;
};

TEST_F(ZdRelateTreeTest, NodesAreFoundInPreOrderByNameTitlePathOrNumber) {
  auto tree = SampleTree();
  EXPECT_EQ(tree->GetNumNodes(), 4);
  // Numbers follow pre-order: R, then A's subtree A and C, then B.
  const struct {
    const char* name;
    int32_t number;
  } nodes[] = {{"R", 0}, {"A", 1}, {"C", 2}, {"B", 3}};
  for (const auto& node : nodes) {
    SCOPED_TRACE(node.name);
    // Starts at -1 so that a lookup that sets no number fails the check.
    int32_t number = -1;
    ZdRelateNode* found = tree->GetNode(node.name, &number);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(number, node.number);
    EXPECT_EQ(found->GetFile(), File(node.name));
    EXPECT_EQ(tree->GetNode(node.number), found);
    // A node also answers to its file's full path.
    EXPECT_EQ(tree->GetNode(File(node.name)->GetFileName()), found);
  }
  EXPECT_EQ(tree->GetNode(0), tree->GetRoot());
  EXPECT_EQ(tree->GetNode("A")->GetParent(), tree->GetRoot());
  EXPECT_EQ(tree->GetNode("C")->GetParent(), tree->GetNode("A"));

  // A root whose name is not its title still answers to the title.
  tree->GetRoot()->SetName("Root");
  EXPECT_EQ(tree->GetNode("R"), tree->GetRoot());
  EXPECT_EQ(tree->GetNode("Root"), tree->GetRoot());

  // The one-argument lookup raises for an unknown name, with that name as the message.
  const ZdRaised byName = RaisedBy<ZdRelateNodeNotFound>([&] { tree->GetNode("X"); });
  EXPECT_EQ(byName.message, "X");
  EXPECT_EQ(byName.className, "ZdRelateTree");
  // Passing a null number pointer makes the lookup return null instead of raising.
  EXPECT_EQ(tree->GetNode("X", nullptr), nullptr);
  const ZdRaised byNumber = RaisedBy<ZdRelateNodeNotFound>([&] { tree->GetNode(4); });
  EXPECT_TRUE(byNumber.raised);
  // A node number past the end raises with an empty message.
  EXPECT_EQ(byNumber.message, "");
  EXPECT_EQ(ErrorOf([&] { tree->GetNode(static_cast<const char*>(nullptr), nullptr); }), "Invalid parameter (null)");
}

TEST_F(ZdRelateTreeTest, OneRootOnlyAndAnEmptyTreeHasNone) {
  auto tree = SampleTree();
  // On a tree that already has a root, an empty parent name is refused as a null parameter.
  const ZdRaised second = RaisedBy([&] { tree->AddNode("", ZdRelateNode(File("B"))); });
  EXPECT_EQ(second.message, "Invalid (null) parameter");
  EXPECT_EQ(second.className, "ZdRelateTree");
  // An unknown parent name raises with that name as the message.
  EXPECT_EQ(ErrorOf([&] { tree->AddNode("X", ZdRelateNode(File("B"))); }), "X");

  tree->RemoveAllNodes();
  EXPECT_EQ(tree->GetNumNodes(), 0);
  // An empty tree has no root: both getting it and copying the tree raise "[root]".
  EXPECT_EQ(ErrorOf<ZdRelateNodeNotFound>([&] { tree->GetRoot(); }), "[root]");
  EXPECT_EQ(ErrorOf<ZdRelateNodeNotFound>([&] { ZdRelateTree copy(*tree); }), "[root]");
  // With no root, a node given without parent becomes the root.
  tree->AddNode(nullptr, ZdRelateNode(File("B")));
  EXPECT_EQ(tree->GetRoot()->GetFile(), File("B"));
  EXPECT_EQ(tree->GetRoot()->GetParent(), nullptr);
}

TEST_F(ZdRelateTreeTest, RemoveTakesTheSubtreeAndTheRootTakesTheTree) {
  auto tree = SampleTree();
  tree->Remove("A");
  // Removing A also removes its child C, which leaves R and B.
  EXPECT_EQ(tree->GetNumNodes(), 2);
  EXPECT_EQ(tree->GetNode("C", nullptr), nullptr);
  // The numbers close up after a removal: B moves from 3 to 1.
  EXPECT_EQ(tree->GetNode(1), tree->GetNode("B"));
  tree->Remove("R");
  EXPECT_EQ(tree->GetNumNodes(), 0);
  EXPECT_FALSE(tree->GetHasRoot());
  // Every node has stopped listening to its file.
  for (auto& file : files) EXPECT_EQ(file->GetListeners().GetNumListeners(), 0) << file->GetTitle();
}

TEST_F(ZdRelateTreeTest, TheCopyIsDeepWithRelationsAndIndependentOfTheOriginal) {
  auto tree = SampleTree();
  tree->GetNode("A")->AddRelation("Key", "Key");
  // Position 0 puts this relation before Key, which is why the copy lists Other first.
  tree->GetNode("A")->AddRelation("Other", "Parent", 0);
  std::unique_ptr<ZdRelateTree> copy(tree->Clone());
  EXPECT_EQ(copy->GetNumNodes(), 4);
  ZdRelateNode* a = copy->GetNode("A");
  // The copy has nodes of its own, not pointers to the original's nodes.
  EXPECT_NE(a, tree->GetNode("A"));
  EXPECT_EQ(a->GetParent(), copy->GetRoot());
  EXPECT_EQ(copy->GetNode("C")->GetParent(), a);
  ASSERT_EQ(a->GetNumRelations(), 2);
  EXPECT_STREQ(a->GetRelateField(0), "Other");
  EXPECT_STREQ(a->GetParentField(0), "Parent");
  EXPECT_STREQ(a->GetRelateField(1), "Key");
  EXPECT_STREQ(a->GetParentField(1), "Key");
  EXPECT_EQ(ErrorOf([&] { a->GetRelateField(2); }), "Array index 2 out of bounds");

  copy->Remove("A");
  EXPECT_EQ(tree->GetNumNodes(), 4);
  EXPECT_EQ(copy->GetNumNodes(), 2);
  // Each copy listens to its file once more; both trees gone, nobody listens.
  EXPECT_EQ(File("R")->GetListeners().GetNumListeners(), 2);
  copy.reset();
  tree.reset();
  for (auto& file : files) EXPECT_EQ(file->GetListeners().GetNumListeners(), 0) << file->GetTitle();
}

TEST_F(ZdRelateTreeTest, ChildrenAndRelationsRefuseNullsAndUnknownNames) {
  ZdRelateNode node(File("R"));
  node.AddChild(ZdRelateNode(File("A")));
  // A child's number is its place among its parent's children, here 0.
  EXPECT_EQ(node.GetChildNumber("A"), 0);
  EXPECT_EQ(ErrorOf<ZdRelateNodeNotFound>([&] { node.GetChildNumber("B"); }), "B");
  const ZdRaised null = RaisedBy([&] { node.GetChildNumber(nullptr); });
  EXPECT_EQ(null.message, "Invalid parameter (null)");
  EXPECT_EQ(null.className, "ZdRelateNode");
  EXPECT_EQ(ErrorOf([&] { node.AddRelation(nullptr, "Key"); }), "Invalid parameter (null)");
  EXPECT_EQ(ErrorOf([&] { node.GetChild(1); }), "Array index 1 out of bounds");
  node.RemoveChild("A");
  EXPECT_EQ(node.GetNumChildren(), 0);

  // A node with no file can still be named, but anything that needs its file raises with the
  // node's name.
  ZdRelateNode ghost(nullptr);
  ghost.SetName("ghost");
  const ZdRaised noFile = RaisedBy<ZdRelationalFileNotLoaded>([&] { ghost.GetFile(); });
  EXPECT_EQ(noFile.message, "ghost");
  // The raising class is reported as ZdRelateTree, although the call was on a node.
  EXPECT_EQ(noFile.className, "ZdRelateTree");
  EXPECT_EQ(ErrorOf<ZdRelationalFileNotLoaded>([&] { ghost.GetSet(); }), "ghost");
}

TEST_F(ZdRelateTreeTest, PathsGoUpToTheNearestCommonAncestorAndDown) {
  // R(B(A, C)).
  ZdRelateTree tree(File("R"));
  tree.AddNode("R", ZdRelateNode(File("B")));
  tree.AddNode("B", ZdRelateNode(File("A")));
  tree.AddNode("B", ZdRelateNode(File("C")));
  const struct {
    const char* from;
    const char* to;
    std::vector<std::string> path;
  } cases[] = {
      {"A", "C", {"A", "B", "C"}}, {"C", "A", {"C", "B", "A"}}, {"A", "A", {"A"}},
      {"R", "R", {"R"}},           {"R", "C", {"R", "B", "C"}}, {"C", "R", {"C", "B", "R"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    std::unique_ptr<ZdArray> path(tree.GetPath(c.from, c.to));
    EXPECT_EQ(Names(*path), c.path);
  }

  // The two halves before shortening, as the path is first assembled.
  ZdArray raw(static_cast<int16_t>(sizeof(ZdRelateNode*)));
  // The climb A, B, R and the descent R, B, C meet at R; shortening cuts out the loop above B, the
  // nearest common ancestor, giving A, B, C.
  for (const char* name : {"A", "B", "R", "B", "C"}) raw.AppendValue(tree.GetNode(name));
  ZdRelateTree::ShortenPath(&raw);
  EXPECT_EQ(Names(raw), (std::vector<std::string>{"A", "B", "C"}));

  // Every node of a path needs its file.
  ZdRelateNode ghost(nullptr);
  ghost.SetName("ghost");
  tree.AddNode("B", ghost);
  // Building a path to a node without a file raises with its name, so the delete is never reached.
  EXPECT_EQ(ErrorOf<ZdRelationalFileNotLoaded>([&] { delete tree.GetPath("A", "ghost"); }), "ghost");
  EXPECT_EQ(ErrorOf<ZdRelateNodeNotFound>([&] { delete tree.GetPath("A", "X"); }), "X");
}

TEST_F(ZdRelateTreeTest, TheNodeSetFollowsRecordsAddedChangedAndRemoved) {
  ZdFile& file = *File("R");
  ZdRelateTree tree(&file);
  ZdSet& set = *tree.GetRoot()->GetSet();
  // A new node's set is sized to the file's records, with none of them selected.
  EXPECT_EQ(set.GetNumRecords(), 2);
  EXPECT_TRUE(set.GetAllRecordsClear());

  set.AllRecords();
  ZdTransaction* transaction = file.BeginTransaction(true);
  const int32_t added = Append(file, transaction, {"k3"});
  EXPECT_EQ(added, 3);
  // The appended record 3 widens the set, but it comes in unselected.
  EXPECT_EQ(set.GetNumRecords(), 3);
  EXPECT_EQ(Members(set), (Records{1, 2}));

  set.SelectRecord(3, true);
  Change(file, transaction, 2, 0, "k9");
  // Record 2 was changed and drops out of the set, while 1 and 3 stay.
  EXPECT_EQ(Members(set), (Records{1, 3}));

  // No library operation announces a removal; a file would tell its listeners so.
  tree.GetRoot()->FLRecordRemoved(file, 1, nullptr);
  // Removing record 1 from {1, 3} shifts record 3 down to 2, so the set becomes {2} over two
  // records.
  EXPECT_EQ(set.GetNumRecords(), 2);
  EXPECT_EQ(Members(set), (Records{2}));

  // Ending a writing transaction refreshes the listeners: the set starts over with the file's records.
  file.EndTransaction(transaction);
  // The file still has three records, because the removal was only announced, and the refreshed
  // set has none selected.
  EXPECT_EQ(set.GetNumRecords(), 3);
  EXPECT_TRUE(set.GetAllRecordsClear());
}

TEST_F(ZdRelateTreeTest, ANodeForgetsAFileThatIsDestroyed) {
  ZdFile* a = File("A");
  ZdRelateTree tree(a);
  // Destroying the TXDFile leaves the tree's root without a file.
  for (auto& file : files)
    if (file.get() == a) file.reset();
  EXPECT_EQ(ErrorOf<ZdRelationalFileNotLoaded>([&] { tree.GetRoot()->GetFile(); }), "A");
  // GetFileIfAny returns null where GetFile raises.
  EXPECT_EQ(tree.GetRoot()->GetFileIfAny(), nullptr);
}

}  // namespace
