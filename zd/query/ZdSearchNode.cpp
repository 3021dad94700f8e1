// Search nodes: interior nodes that combine their children's record sets across the files of a relate tree,
// and the base of every leaf (its two record sets, evaluation, NOT and listener upkeep).
#include "ZdSearchNode.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ZdField.h"
#include "ZdFile.h"
#include "ZdProgress.h"
#include "ZdRelate.h"
#include "ZdRelateTree.h"
#include "ZdStringTokenizer.h"

namespace {
constexpr char kInteriorClass[] = "ZdSearchInteriorNode";
constexpr char kLeafClass[] = "ZdSearchLeaf";
// Size limit handed to ZdProgressDetailPrintf for the detail text naming the table.
constexpr int32_t kProgressTextLimit = 64;
// Progress is reported at most once per this many records, so a large file is not slowed by
// updates.
constexpr int32_t kProgressInterval = 1000;
}  // namespace

// ======================================================================================================
// ZdSearchInteriorNode

ZdSearchInteriorNode::ZdSearchInteriorNode(ZdRelateTree* tree, uint8_t connective, ZdSearchNode* left,
                                           ZdSearchNode* right, const char* setsOfInterest)
    : tree_(tree), connective_(connective) {
  ZdTraced("ZdSearchInteriorNode()", kInteriorClass, [&] {
    // Checked before ParseList, which reads tree_.
    if (!tree || !left || !right) ZdGenerateException("Invalid (null) parameter", kInteriorClass);
    ParseList(setsOfInterest);
    // Nothing fails from here on: the children belong to the node only once it exists.
    SetLeftChild(left);
    SetRightChild(right);
  });
}

ZdSearchInteriorNode::~ZdSearchInteriorNode() {
  // Listener registrations go first, so no file event reaches a node that is being taken apart.
  StopListeningAll();
  // A statement of many searches makes a deep tree: the subtree is taken apart without recursion, each
  // interior node deleted once it holds no children.
  std::vector<ZdSearchNode*> pending;
  for (ZdSearchNode* child : {left_, right_})
    if (child) pending.push_back(child);
  left_ = right_ = nullptr;
  while (!pending.empty()) {
    ZdSearchNode* node = pending.back();
    pending.pop_back();
    if (auto* interior = dynamic_cast<ZdSearchInteriorNode*>(node)) {
      for (ZdSearchNode* child : {interior->left_, interior->right_})
        if (child) pending.push_back(child);
      // The pointers are cleared before delete, so the interior node's own destructor finds no
      // children and does not recurse or free them a second time.
      interior->left_ = interior->right_ = nullptr;
    }
    delete node;
  }
}

void ZdSearchInteriorNode::ParseList(const char* setsOfInterest) {
  ZdTraced("ParseList()", kInteriorClass, [&] {
    // Names are separated by "|", and each is looked up in the tree. A null or empty list selects
    // every node of the tree.
    if (setsOfInterest && *setsOfInterest) {
      ZdStringTokenizer names(setsOfInterest, "|");
      while (names.HasMoreTokens()) {
        // A node of no name is no node of the tree (the tree's refusal would read as an empty message).
        const char* name = names.GetNextToken()->GetCString();
        if (!*name)
          ZdGenerateException("The sets of interest \"%s\" hold an empty name", kInteriorClass, setsOfInterest);
        nodesOfInterest_.push_back(tree_->GetNode(name));
        // results_ grows in step with nodesOfInterest_, so slot i always belongs to node i and
        // starts empty (unevaluated).
        results_.push_back(nullptr);
      }
      return;
    }
    const int32_t count = tree_->GetNumNodes();
    for (int32_t i = 0; i < count; ++i) {
      nodesOfInterest_.push_back(tree_->GetNode(i));
      results_.push_back(nullptr);
    }
  });
}

void ZdSearchInteriorNode::Listen(ZdFile* file) {
  // A file already listened to is not registered a second time.
  if (std::find(listenedFiles_.begin(), listenedFiles_.end(), file) != listenedFiles_.end()) return;
  // Space is reserved before registering, so the push_back after AddActionListener cannot throw
  // and listenedFiles_ always matches the registrations.
  listenedFiles_.reserve(listenedFiles_.size() + 1);
  file->AddActionListener(this);
  listenedFiles_.push_back(file);
}

void ZdSearchInteriorNode::StopListening(ZdFile* file) noexcept {
  auto found = std::find(listenedFiles_.begin(), listenedFiles_.end(), file);
  if (found == listenedFiles_.end()) return;
  // Removed from the list before the listener is detached.
  listenedFiles_.erase(found);
  ZdStopListeningTo(*file, *this);
}

// Works from the back, so each erase takes nothing but the last element.
void ZdSearchInteriorNode::StopListeningAll() noexcept {
  while (!listenedFiles_.empty()) StopListening(listenedFiles_.back());
}

void ZdSearchInteriorNode::DropResult(int16_t i) noexcept {
  ZdSet*& slot = results_.at(static_cast<size_t>(i));
  // A null slot marks the result as not evaluated, so GetResult refuses it until the next
  // evaluation.
  delete slot;
  slot = nullptr;
}

void ZdSearchInteriorNode::RelateIntoResult(int16_t i, ZdRelate& relate, ZdFile* file, ZdSet* set,
                                            ZdProgressInterface* progress) {
  ZdFile* target = nodesOfInterest_[i]->GetFile();
  ZdSet*& slot = results_.at(static_cast<size_t>(i));
  // An existing set is reused after being emptied; otherwise a set is allocated with one bit per
  // record of the target file.
  if (slot)
    slot->ClearAllRecords();
  else
    slot = new ZdSet(target->GetNumRecords());
  // Maps the records selected in file onto the related records of node i's file.
  relate.Relate(file, target, set, slot, 0, false, progress);
}

void ZdSearchInteriorNode::MakeStale(ZdFile& file) noexcept {
  // Every result kept in the changed file is dropped, and so is the listener, because nothing left
  // there needs updating. Results in other files are kept.
  for (size_t i = 0; i < nodesOfInterest_.size(); ++i)
    if (nodesOfInterest_.at(i)->GetFileIfAny() == &file) DropResult(static_cast<int16_t>(i));
  StopListening(&file);
}

ZdSet* ZdSearchInteriorNode::GetResult(int16_t i) {
  return ZdTraced("GetResult()", kInteriorClass, [&] {
    ZdSet* set = results_[i];
    if (!set)
      ZdGenerateException("Attempt to retrieve result %hd from ZdSearchInteriorNode before it's evaluation",
                          kInteriorClass, i);
    return set;
  });
}

ZdRelateNode* ZdSearchInteriorNode::GetRelateNode(int16_t i) {
  return ZdTraced("GetRelateNode()", kInteriorClass, [&] { return nodesOfInterest_[i]; });
}

bool ZdSearchInteriorNode::GetEvaluationCompleted() {
  return ZdTraced("GetEvaluationCompleted()", kInteriorClass, [&] {
    if (nodesOfInterest_.empty()) return false;
    // True only when every node of interest holds a result; a node with no nodes of interest never
    // counts as evaluated.
    return std::all_of(results_.begin(), results_.end(), [](const ZdSet* set) { return set != nullptr; });
  });
}

int16_t ZdSearchInteriorNode::FindFile(ZdFile* file) {
  return ZdTraced("FindFile()", kInteriorClass, [&] {
    for (size_t i = 0; i < nodesOfInterest_.size(); ++i)
      if (nodesOfInterest_.at(i)->GetFileIfAny() == file) return static_cast<int16_t>(i);
    // "Not found" is reported as GetNumResults(), one past the last valid index.
    return GetNumResults();
  });
}

void ZdSearchInteriorNode::Negate() {
  ZdTraced("Negate()", kInteriorClass, [&] {
    // De Morgan over the whole subtree, without recursion: every connective flips, every leaf is negated.
    std::vector<ZdSearchNode*> pending{this};
    while (!pending.empty()) {
      ZdSearchNode* node = pending.back();
      pending.pop_back();
      auto* interior = dynamic_cast<ZdSearchInteriorNode*>(node);
      if (!interior) {
        node->Negate();
        continue;
      }
      // Right is pushed before left, so the left subtree is handled first. Interior children are
      // handled by this loop instead of their own Negate, so there is no recursion.
      for (ZdSearchNode* child : {interior->right_, interior->left_})
        if (child) pending.push_back(child);
      // AND becomes OR and OR becomes AND. Together with every leaf being negated, this negates
      // the whole subtree.
      interior->connective_ = interior->connective_ == ZdSearchAnd ? ZdSearchOr : ZdSearchAnd;
    }
  });
}

void ZdSearchInteriorNode::SetLeftChild(ZdSearchNode* node) {
  ZdTraced("SetLeftChild()", kInteriorClass, [&] {
    left_ = node;
    if (node) node->SetParent(this);
    // Each attachment recomputes singleNode_, which Combine uses to choose its path.
    UpdateSingleNode();
  });
}

void ZdSearchInteriorNode::SetRightChild(ZdSearchNode* node) {
  ZdTraced("SetRightChild()", kInteriorClass, [&] {
    right_ = node;
    if (node) node->SetParent(this);
    UpdateSingleNode();
  });
}

namespace {
// The relate node every leaf of the subtree tests, or null.
ZdRelateNode* SingleNodeOf(ZdSearchNode* node) {
  if (!node) return nullptr;
  // An interior child reports its own singleNode_, which is null when its leaves test more than
  // one node.
  if (auto* interior = dynamic_cast<ZdSearchInteriorNode*>(node)) return interior->GetSingleNode();
  return node->GetRelateNode(0);
}
}  // namespace

void ZdSearchInteriorNode::UpdateSingleNode() {
  ZdRelateNode* left = SingleNodeOf(left_);
  ZdRelateNode* right = SingleNodeOf(right_);
  // Nodes are compared by name. Leaves on "A" and "A" give A; "A" and "B" give null; a missing
  // child gives null.
  singleNode_ = left && right && std::strcmp(left->GetName(), right->GetName()) == 0 ? left : nullptr;
}

void ZdSearchInteriorNode::SetParent(ZdSearchNode* node) {
  ZdTraced("SetParent()", kInteriorClass, [&] {
    auto* parent = dynamic_cast<ZdSearchInteriorNode*>(node);
    if (node && !parent)
      ZdGenerateException("Parent of ZdSearchInteriorNode must be a ZdSearchInteriorNode", kInteriorClass);
    parent_ = parent;
  });
}

void ZdSearchInteriorNode::CheckSameSets(ZdSearchNode* child) const {
  // Both nodes must hold the same number of result slots, so results can be paired index by index.
  if (child->GetNumResults() != GetNumResults())
    ZdGenerateException("All interior nodes of a search tree must contain the same sets.", kInteriorClass);
}

void ZdSearchInteriorNode::Evaluate(ZdProgressInterface* progress) {
  ZdTraced("Evaluate()", kInteriorClass, [&] {
    // Bottom-up without recursion (a statement of many searches makes a deep tree): a node combines once
    // both its children are evaluated; leaves are evaluated as they are met, left before right.
    struct Step {
      ZdSearchInteriorNode* node;
      bool childrenDone;
    };
    std::vector<Step> pending{{this, false}};
    while (!pending.empty()) {
      // The reference is used only before the push_backs below, which may move the vector's
      // storage.
      Step& step = pending.back();
      ZdSearchInteriorNode* node = step.node;
      if (step.childrenDone) {
        pending.pop_back();
        node->Combine(progress);
        continue;
      }
      // The flag is set before any child is pushed, so when this step reaches the top again, after
      // its children, it goes straight to Combine.
      step.childrenDone = true;
      auto* left = dynamic_cast<ZdSearchInteriorNode*>(node->left_);
      auto* right = dynamic_cast<ZdSearchInteriorNode*>(node->right_);
      // Leaf children are evaluated at once. Interior children are pushed right then left, so the
      // left subtree combines first and this node combines after both.
      if (!left) node->left_->Evaluate(progress);
      if (!right) node->right_->Evaluate(progress);
      if (right) pending.push_back({right, false});
      if (left) pending.push_back({left, false});
    }
  });
}

void ZdSearchInteriorNode::Combine(ZdProgressInterface* progress) {
  LoadNodeSetsFromLeftChild(progress);
  LoadRelateSetsFromRightChild(progress);
  if (singleNode_) {
    // A parent that also combines on this one node takes combined_ straight from here, so there is
    // no need to relate it out to every file yet.
    if (GetCombinesInParent()) return;
    // The subtree's answer in its one file is carried to every file of interest.
    ZdRelate relate(tree_);
    ZdFile* file = singleNode_->GetFile();
    for (int16_t i = 0; i < GetNumResults(); ++i) {
      RelateIntoResult(i, relate, file, combined_.get(), progress);
      Listen(nodesOfInterest_[i]->GetFile());
    }
    // Once related into every slot, combined_ is released; a later take from this node then
    // throws.
    combined_.reset();
    return;
  }
  // By this point results_[i] holds the left child's answer in node i's file and node i's own set
  // holds the right child's. AND or OR merges them into the result.
  for (int16_t i = 0; i < GetNumResults(); ++i) {
    ZdRelateNode* node = nodesOfInterest_[i];
    ZdSet& result = *GetResult(i);
    if (connective_ == ZdSearchAnd)
      result.AndSet(*node->GetSet());
    else
      result.OrSet(*node->GetSet());
    Listen(node->GetFile());
  }
}

std::unique_ptr<ZdSet> ZdSearchInteriorNode::TakeSingleNodeSet(ZdSearchNode* child) {
  auto* interior = dynamic_cast<ZdSearchInteriorNode*>(child);
  // A leaf's result is copied, so the leaf keeps its own set; an interior child gives up its
  // combined_ set.
  if (!interior) return std::make_unique<ZdSet>(*child->GetResult(0));
  CheckSameSets(interior);
  if (!interior->combined_)
    ZdGenerateException("Evaluate() must be called before attempts are made to retrieve results", kInteriorClass);
  // After the move the child's combined_ is null, so each child can give up its combined set only
  // once.
  return std::move(interior->combined_);
}

void ZdSearchInteriorNode::LoadNodeSetsFromLeftChild(ZdProgressInterface* progress) {
  ZdTraced("LoadNodeSetsFromLeftChild()", kInteriorClass, [&] {
    if (singleNode_) {
      combined_ = TakeSingleNodeSet(left_);
      return;
    }
    if (auto* child = dynamic_cast<ZdSearchInteriorNode*>(left_)) {
      CheckSameSets(child);
      for (int16_t i = 0; i < GetNumResults(); ++i) {
        child->GetResult(i);  // raises when the child holds no result there
        // Ownership of each result set moves from the child to this node, and the child's slot
        // becomes empty instead of holding a second copy.
        ZdSet*& mine = results_.at(static_cast<size_t>(i));
        ZdSet*& theirs = child->results_.at(static_cast<size_t>(i));
        delete mine;
        mine = theirs;
        theirs = nullptr;
      }
      // The child no longer holds results, so its file events no longer concern it.
      child->StopListeningAll();
      return;
    }
    ZdSet* leafSet = left_->GetResult(0);
    ZdRelateNode* leafNode = left_->GetRelateNode(0);
    ZdRelate relate(tree_);
    // A leaf child's one result is related into each file of interest.
    for (int16_t i = 0; i < GetNumResults(); ++i) RelateIntoResult(i, relate, leafNode->GetFile(), leafSet, progress);
  });
}

void ZdSearchInteriorNode::LoadRelateSetsFromRightChild(ZdProgressInterface* progress) {
  ZdTraced("LoadRelateSetsFromRightChild()", kInteriorClass, [&] {
    if (singleNode_) {
      // The left load must already have filled combined_ for the right side to merge into it.
      if (!combined_)
        ZdGenerateException("Evaluate() must be called before attempts are made to retrieve results", kInteriorClass);
      const std::unique_ptr<ZdSet> right = TakeSingleNodeSet(right_);
      if (connective_ == ZdSearchAnd)
        combined_->AndSet(*right);
      else
        combined_->OrSet(*right);
      return;
    }
    if (auto* child = dynamic_cast<ZdSearchInteriorNode*>(right_)) {
      CheckSameSets(child);
      for (int16_t i = 0; i < GetNumResults(); ++i) {
        *nodesOfInterest_[i]->GetSet() = *child->GetResult(i);
        child->DropResult(i);
      }
      return;
    }
    ZdSet* leafSet = right_->GetResult(0);
    ZdRelateNode* leafNode = right_->GetRelateNode(0);
    ZdRelate relate(tree_);
    for (int16_t i = 0; i < GetNumResults(); ++i) {
      ZdRelateNode* node = nodesOfInterest_[i];
      ZdSet* nodeSet = node->GetSet();
      // The set is emptied first because the relate call below adds records to it.
      nodeSet->ClearAllRecords();
      relate.Relate(leafNode->GetFile(), node->GetFile(), leafSet, nodeSet, 0, false, progress);
    }
  });
}

void ZdSearchInteriorNode::LoadSetFromResult(ZdRelateTree* tree, ZdRelateNode* target, ZdSet* targetSet,
                                             char andFlag, ZdProgressInterface* progress) {
  ZdTraced("LoadSetFromResult()", kInteriorClass, [&] {
    // A null targetSet means the target file's selection set.
    ZdSet& to = targetSet ? *targetSet : target->GetFile()->GetSelectionSet();
    int16_t i = 0;
    while (i < GetNumResults() && !nodesOfInterest_[i]->AnswersTo(target->GetName())) ++i;
    // A target that is no node of interest has no result here: the vector refuses the index.
    ZdRelateNode* source = nodesOfInterest_[i];
    ZdSet* result = results_[i];
    if (!result)
      ZdGenerateException("Evaluate() must be called before attempts are made to retrieve results", kInteriorClass);
    // The same node needs no relating: the result is ANDed into the target set, or copied over it.
    if (*source == *target) {
      if (andFlag)
        to.AndSet(*result);
      else
        to = *result;
      return;
    }
    ZdRelate relate(tree);
    // When replacing, the target set is emptied first; when ANDing, the flag passed to Relate
    // makes it merge into what the set already holds.
    if (!andFlag) to.ClearAllRecords();
    relate.Relate(source->GetFile(), target->GetFile(), result, &to, 0, andFlag != 0, progress);
  });
}

void ZdSearchInteriorNode::FLClose(ZdFile& file) {
  // A closed file only stops the listening; results already held for it are kept.
  ZdTraced("FLClose()", kInteriorClass, [&] { StopListening(&file); });
}

void ZdSearchInteriorNode::FLRecordAdded(ZdFile& file, int32_t, ZdFileRecord*) {
  // A new record may satisfy the search, so results for that file are dropped and must be
  // evaluated again.
  ZdTraced("FLRecordAdded()", kInteriorClass, [&] { MakeStale(file); });
}

void ZdSearchInteriorNode::FLRecordChanged(ZdFile& file, int32_t, ZdFileRecord*, int32_t, ZdFileRecord*) {
  ZdTraced("FLRecordChanged()", kInteriorClass, [&] { MakeStale(file); });
}

void ZdSearchInteriorNode::FLRecordRemoved(ZdFile& file, int32_t n, ZdFileRecord*) {
  ZdTraced("FLRecordRemoved()", kInteriorClass, [&] {
    for (size_t i = 0; i < nodesOfInterest_.size(); ++i)
      if (nodesOfInterest_.at(i)->GetFileIfAny() == &file && results_.at(i)) results_.at(i)->DeleteFromSet(n);
  });
}

void ZdSearchInteriorNode::FLRefresh(ZdFile& file) {
  ZdTraced("FLRefresh()", kInteriorClass, [&] { MakeStale(file); });
}

// ======================================================================================================
// ZdSearchLeaf

ZdSearchLeaf::ZdSearchLeaf(ZdRelateNode* node, int16_t field, uint8_t operatorCode)
    : field_(field), node_(node), operator_(operatorCode) {
  ZdTraced("ZdSearchLeaf()", kLeafClass, [&] {
    if (!node) ZdGenerateException("Invalid (null) parameter", kLeafClass);
    ZdFile* file = node->GetFile();
    const int32_t records = file->GetNumRecords();
    // The index count of the leaf's own field decides whether the rapid search can run at all.
    indexCount_ = file->FieldGetInfo(field)->GetIndexCount();
    // The result starts as raw false for every record, and every record starts as still to check.
    result_.Init(records);
    toCheck_.Reset(records, true);
    // Registration comes last, after everything that can throw.
    file->AddActionListener(this);
    listenedFile_ = file;
  });
}

ZdSearchLeaf::~ZdSearchLeaf() { StopListening(); }

void ZdSearchLeaf::StopListening() noexcept {
  // Safe to call twice: the second call finds no file and returns.
  if (!listenedFile_) return;
  ZdStopListeningTo(*listenedFile_, *this);
  listenedFile_ = nullptr;
}

ZdFile* ZdSearchLeaf::GetFile() const { return node_->GetFile(); }

void ZdSearchLeaf::Evaluate(ZdProgressInterface* progress) {
  ZdTraced("Evaluate()", kLeafClass, [&] {
    // An evaluation already completed is not repeated, but the NOT below still runs.
    if (!GetEvaluationCompleted()) {
      ZdFile* file = GetFile();
      const int32_t records = file->GetNumRecords();
      if (progress) {
        progress->SetMinimum(1);
        progress->SetMaximum(records);
        progress->SetPosition(1);
        progress->SetActionText("Searching...");
        ZdProgressDetailPrintf(progress, kProgressTextLimit, "\"%s\"", file->GetTableName());
      }
      // The index answers first and clears the records it decides from toCheck_, so the loop below
      // reads only the rest.
      ExecuteRapidSearch();
      int32_t mark = kProgressInterval;
      // Record numbers start at 1, and GetNextInSet returns 0 when no record remains, so 0 ends
      // the loop.
      for (int32_t n = toCheck_.GetNextInSet(0); n != 0;) {
        file->GotoRecord(n, nullptr);
        SingleRecordVerify(file->GetCurrentRecord(), n);
        const int32_t next = toCheck_.GetNextInSet(n);
        // The next report is due one interval past the record just reached. With an interval of
        // 1000, a report at record 1000 sets the next report for record 2000.
        if (progress && next != 0 && next >= mark) {
          mark = next + kProgressInterval;
          // A cancel is no error here: the records not reached stay to check.
          if (!ZdProgressStep(progress, next)) break;
        }
        n = next;
      }
      if (progress) progress->SetPosition(records);
    }
    // Runs on every evaluation; ApplyNot does nothing when there is no NOT or the result is
    // already complemented.
    ApplyNot();
  });
}

void ZdSearchLeaf::ApplyNot() {
  // complemented_ marks that result_ already holds the negated test, so the result is inverted at
  // most once.
  if (!not_ || complemented_) return;
  result_.NotSet();
  complemented_ = true;
}

void ZdSearchLeaf::RestrictToSelection(const ZdSet& selection) {
  ZdTraced("RestrictToSelection()", kLeafClass, [&] {
    // Both sets are built in local copies and assigned only afterwards, so a failure leaves the
    // members as they were.
    ZdSet toCheck = selection;
    ZdSet result = selection;
    if (not_)
      result.NotSet();
    else
      result.ClearAllRecords();
    toCheck_ = toCheck;
    result_ = result;
    complemented_ = false;
    // The leaf must answer again, index included, for the new set of records.
    indexAnswered_ = false;
  });
}

void ZdSearchLeaf::DecideWithoutTest(const ZdSet& records, bool outcome) {
  ZdTraced("DecideWithoutTest()", kLeafClass, [&] {
    ZdSet decided = records;
    // Only records still undecided are affected, so nothing already decided is changed.
    decided.AndSet(toCheck_);
    // The bit stored is the outcome as the current negation state reads it. For example, with
    // complemented_ true, a false outcome sets the bit.
    if (outcome != complemented_)
      result_.OrSet(decided);
    else
      result_.RemoveSet(decided);
    toCheck_.RemoveSet(decided);
  });
}

ZdSet* ZdSearchLeaf::GetResult(int16_t i) {
  // A leaf has one result, for its own node, so every index except 0 is refused.
  if (i != 0) ZdGenerateException("ZdSearchLeaf only contains a single result", kLeafClass);
  return &result_;
}

ZdRelateNode* ZdSearchLeaf::GetRelateNode(int16_t i) {
  if (i != 0) ZdGenerateException("ZdSearchLeaf only contains a single relate node", kLeafClass);
  return node_;
}

void ZdSearchLeaf::Negate() {
  not_ = !not_;
  // A result that already holds the old negation goes back to the raw test, which the new flag then rules.
  if (complemented_) {
    result_.NotSet();
    complemented_ = false;
  }
}

void ZdSearchLeaf::SetLeftChild(ZdSearchNode*) {
  ZdGenerateException("ZdSearchLeaf can not have a left child", kLeafClass);
}

void ZdSearchLeaf::SetRightChild(ZdSearchNode*) {
  ZdGenerateException("ZdSearchLeaf can not have a right child", kLeafClass);
}

void ZdSearchLeaf::SetParent(ZdSearchNode* node) {
  auto* parent = dynamic_cast<ZdSearchInteriorNode*>(node);
  if (node && !parent) ZdGenerateException("Parent of ZdSearchLeaf must be a ZdSearchInteriorNode", kLeafClass);
  // A null parent detaches the leaf; any other kind of parent node is refused.
  parent_ = parent;
}

void ZdSearchLeaf::LoadSetFromResult(ZdRelateTree* tree, ZdRelateNode* target, ZdSet* targetSet, char andFlag,
                                     ZdProgressInterface* progress) {
  ZdTraced("LoadSetFromResult()", kLeafClass, [&] {
    ZdSet& to = targetSet ? *targetSet : target->GetFile()->GetSelectionSet();
    // Same node: the result is copied over, or ANDed into, the target set without relating.
    if (*node_ == *target) {
      if (andFlag)
        to.AndSet(result_);
      else
        to = result_;
      return;
    }
    ZdRelate relate(tree);
    // When not ANDing, the target set is emptied before the relate call fills it.
    if (!andFlag) to.ClearAllRecords();
    relate.Relate(GetFile(), target->GetFile(), &result_, &to, 0, andFlag != 0, progress);
  });
}

void ZdSearchLeaf::AcceptIndexAnswer(const ZdSet& found, bool fieldsRemain) {
  indexAnswered_ = true;
  // Records still to check hold the bit of a raw false; the found ones turn to a raw true.
  if (complemented_)
    result_.RemoveSet(found);
  else
    result_.OrSet(found);
  // If referenced fields remain, records the index did not find stay to be checked against them.
  // Otherwise they are settled as raw false.
  if (fieldsRemain)
    toCheck_.RemoveSet(found);
  else
    toCheck_.ClearAllRecords();
}

bool ZdSearchLeaf::Contains(const ZdVector<int16_t>& fields, int16_t field) {
  // A linear scan; field lists are compared one element at a time.
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

int ZdSearchLeaf::CompareNodeNames(const ZdSearchLeaf& other) const {
  return std::strcmp(node_->GetName(), other.node_->GetName());
}

bool ZdSearchLeaf::operator<(const ZdSearchLeaf& other) const {
  const int c = CompareNodeNames(other);
  // Orders by node name, then by field number. For example, ("A", 3) < ("A", 5) < ("B", 1).
  return c != 0 ? c < 0 : field_ < other.field_;
}

void ZdSearchLeaf::VerifyEventRecord(ZdFileRecord* record, int32_t n) {
  // inEvent_ is set only while a file event's record is being tested. It is cleared before any
  // exception from the test is rethrown.
  inEvent_ = true;
  try {
    SingleRecordVerify(record, n);
  } catch (...) {
    inEvent_ = false;
    throw;
  }
  inEvent_ = false;
}

void ZdSearchLeaf::FLClose(ZdFile& file) {
  ZdTraced("FLClose()", kLeafClass, [&] {
    if (&file == listenedFile_) StopListening();
  });
}

void ZdSearchLeaf::FLRecordAdded(ZdFile& file, int32_t n, ZdFileRecord* record) {
  ZdTraced("FLRecordAdded()", kLeafClass, [&] {
    if (&file != listenedFile_) return;
    changed_ = true;
    // The new record starts as raw false in the current negation state and is marked to check, so
    // the verify call below decides it.
    result_.AddToSet(n, complemented_);
    toCheck_.AddToSet(n, true);
    VerifyEventRecord(record, n);
  });
}

void ZdSearchLeaf::FLRecordChanged(ZdFile& file, int32_t oldN, ZdFileRecord*, int32_t newN, ZdFileRecord* newRecord) {
  ZdTraced("FLRecordChanged()", kLeafClass, [&] {
    if (&file != listenedFile_) return;
    changed_ = true;
    // A changed record moves from oldN to newN. The records between the two positions shift by one
    // place, closing the gap at oldN and opening newN. For example, oldN 2 and newN 5 shift
    // records 3 to 5 down to 2 to 4.
    if (oldN < newN) {
      toCheck_.LeftShiftBlock(oldN + 1, newN, 1);
      result_.LeftShiftBlock(oldN + 1, newN, 1);
    } else if (newN < oldN) {
      toCheck_.RightShiftBlock(newN, oldN - 1, 1);
      result_.RightShiftBlock(newN, oldN - 1, 1);
    }
    // The moved record is then reset to raw false and to check, and tested again.
    toCheck_.SelectRecord(newN, true);
    result_.SelectRecord(newN, complemented_);
    VerifyEventRecord(newRecord, newN);
  });
}

void ZdSearchLeaf::FLRecordRemoved(ZdFile& file, int32_t n, ZdFileRecord*) {
  ZdTraced("FLRecordRemoved()", kLeafClass, [&] {
    if (&file != listenedFile_) return;
    changed_ = true;
    // A removed record needs no test; it is taken out of both sets.
    toCheck_.DeleteFromSet(n);
    result_.DeleteFromSet(n);
  });
}

void ZdSearchLeaf::FLRefresh(ZdFile& file) {
  ZdTraced("FLRefresh()", kLeafClass, [&] {
    if (&file != listenedFile_) return;
    changed_ = true;
    const int32_t records = file.GetNumRecords();
    // Every record is to be checked again, from an empty, uncomplemented result with no index
    // answer.
    toCheck_.Reset(records, true);
    result_.Reset(records, false);
    complemented_ = false;
    indexAnswered_ = false;
  });
}
