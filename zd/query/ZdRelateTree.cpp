// Relate trees: nodes over record files, their relations, pre-order lookups and paths between nodes.
#include "ZdRelateTree.h"

#include <cstring>
#include <memory>

#include "ZdFile.h"
#include "ZdSet.h"

namespace {
constexpr char kNodeClass[] = "ZdRelateNode";
constexpr char kTreeClass[] = "ZdRelateTree";

// Frees each string the array owns, then empties the array, so the relation lists never hold freed
// pointers; it is noexcept so the destructor and the catch in AddRelation can call it.
void FreeNames(ZdArray& names) noexcept {
  for (int32_t i = 0; i < names.GetNumElements(); ++i) ZdFree(names.GetValue<char*>(i));
  names.RemoveAllElements();
}

// Returns the stored pointer itself, not a copy; it stays valid until ClearRelations runs or the
// node is destroyed.
const char* NameAt(const ZdArray& names, int16_t i) { return names.GetValue<char*>(i); }
}  // namespace

// A null name becomes an empty message, so the exception always carries one; the class name is the
// tree's even when a node raises it.
ZdRelateNodeNotFound::ZdRelateNodeNotFound(const char* name) {
  SetMessageVerbatim(name ? name : "");
  SetClassName(kTreeClass);
}

ZdRelationalFileNotLoaded::ZdRelationalFileNotLoaded(const char* name) {
  SetMessageVerbatim(name ? name : "");
  SetClassName(kTreeClass);
}

// ======================================================================================================
// ZdRelateNode

ZdRelateNode::ZdRelateNode(ZdFile* file) {
  // A null file leaves the node with no file and no set, so GetFile and GetSet then throw
  // ZdRelationalFileNotLoaded.
  ZdTraced("ZdRelateNode()", kNodeClass, [&] { SetFile(file); });
}

// A destructor does not run for a constructor that throws, so the catch undoes whatever Copy had
// already taken (children, relations, the file listener) before rethrowing with this call added to
// the path.
ZdRelateNode::ZdRelateNode(const ZdRelateNode& other) : ZdFileListener(other) {
  try {
    Copy(other);
  } catch (ZdException& e) {
    RemoveAllChildren();
    ClearRelations();
    ReleaseFile();
    e.AddCallpath("ZdRelateNode()", kNodeClass, nullptr);
    throw;
  }
}

ZdRelateNode::~ZdRelateNode() {
  RemoveAllChildren();
  ClearRelations();
  ReleaseFile();
}

// Stops listening before forgetting the file so the file no longer calls back into this node; a
// second call does nothing more because both pointers are already null.
void ZdRelateNode::ReleaseFile() noexcept {
  if (file_) ZdStopListeningTo(*file_, *this);
  file_ = nullptr;
  delete set_;
  set_ = nullptr;
}

void ZdRelateNode::SetFile(ZdFile* file) {
  ZdTraced("SetFile()", kNodeClass, [&] {
    ReleaseFile();
    if (!file) return;
    // The set is built before the node registers as a listener, so a failed allocation leaves the
    // node released and unregistered; file_ and set_ are taken only after registration succeeds.
    auto set = std::make_unique<ZdSet>(file->GetNumRecords());
    file->AddActionListener(this);
    file_ = file;
    set_ = set.release();
    // A name that is already set, from SetName or a copy, is kept.
    if (name_.IsEmpty()) name_ = file->GetTitle();
  });
}

ZdFile* ZdRelateNode::GetFile() const {
  if (!file_) throw ZdRelationalFileNotLoaded(name_.GetCString());
  return file_;
}

ZdSet* ZdRelateNode::GetSet() const {
  if (!set_) throw ZdRelationalFileNotLoaded(name_.GetCString());
  return set_;
}

// All comparisons are exact strcmp matches; a null name never matches, and a node without a file
// answers only to its own name.
bool ZdRelateNode::AnswersTo(const char* name) const {
  if (!name) return false;
  if (std::strcmp(name_.GetCString(), name) == 0) return true;
  return file_ && (std::strcmp(file_->GetFileName(), name) == 0 || std::strcmp(file_->GetTitle(), name) == 0);
}

void ZdRelateNode::FLDestroy(ZdFile& file) {
  ZdTraced("FLDestroy()", kNodeClass, [&] {
    // Destroy notices for any other file are ignored; after release, GetFile on this node throws.
    if (&file != file_) return;
    ReleaseFile();
  });
}

void ZdRelateNode::FLOpen(ZdFile& file) {
  ZdTraced("FLOpen()", kNodeClass, [&] {
    // Resets the set to the file's current record count, so set numbers match the reopened file.
    if (set_) set_->Reset(file.GetNumRecords(), false);
  });
}

void ZdRelateNode::FLRefresh(ZdFile& file) {
  ZdTraced("FLRefresh()", kNodeClass, [&] {
    if (set_) set_->Reset(file.GetNumRecords(), false);
  });
}

// Removal, addition and change notices keep the set's record numbering in step with the file's.
void ZdRelateNode::FLRecordRemoved(ZdFile&, int32_t n, ZdFileRecord*) {
  ZdTraced("FLRecordRemoved()", kNodeClass, [&] {
    if (set_) set_->DeleteFromSet(n);
  });
}

void ZdRelateNode::FLRecordAdded(ZdFile&, int32_t n, ZdFileRecord*) {
  ZdTraced("FLRecordAdded()", kNodeClass, [&] {
    if (set_) set_->AddToSet(n, false);
  });
}

void ZdRelateNode::FLRecordChanged(ZdFile&, int32_t oldN, ZdFileRecord*, int32_t newN, ZdFileRecord*) {
  ZdTraced("FLRecordChanged()", kNodeClass, [&] {
    if (!set_) return;
    set_->SelectRecord(oldN, false);
    set_->SelectRecord(newN, false);
  });
}

void ZdRelateNode::AddChild(const ZdRelateNode& child) {
  ZdTraced("AddChild()", kNodeClass, [&] {
    // The deep copy is owned by the unique_ptr until the array holds it, so a failing append frees
    // it; the copy's parent is replaced by this node.
    auto copy = std::make_unique<ZdRelateNode>(child);
    copy->SetParent(this);
    children_.AppendValue(copy.get());
    copy.release();
  });
}

ZdRelateNode* ZdRelateNode::GetChild(int32_t i) const {
  return ZdTraced("GetChild()", kNodeClass, [&] { return children_.GetValue<ZdRelateNode*>(i); });
}

int32_t ZdRelateNode::GetChildNumber(const char* name) const {
  return ZdTraced("GetChildNumber()", kNodeClass, [&]() -> int32_t {
    // Children are searched in index order, so with duplicate names the lowest index wins; no
    // match raises ZdRelateNodeNotFound with the name.
    if (!name) ZdGenerateException("Invalid parameter (null)", kNodeClass);
    for (int32_t i = 0; i < children_.GetNumElements(); ++i)
      if (children_.GetValue<ZdRelateNode*>(i)->AnswersTo(name)) return i;
    throw ZdRelateNodeNotFound(name);
  });
}

void ZdRelateNode::RemoveChild(uint32_t i) {
  ZdTraced("RemoveChild()", kNodeClass, [&] {
    const int32_t index = static_cast<int32_t>(i);
    ZdRelateNode* child = children_.GetValue<ZdRelateNode*>(index);
    // The pointer leaves the array before it is deleted, so the array never holds a freed child;
    // deleting the child frees its whole subtree.
    children_.RemoveElement(index);
    delete child;
  });
}

void ZdRelateNode::RemoveChild(const char* name) {
  ZdTraced("RemoveChild()", kNodeClass, [&] { RemoveChild(static_cast<uint32_t>(GetChildNumber(name))); });
}

void ZdRelateNode::RemoveAllChildren() noexcept {
  // Always takes element 0 until the array is empty; each child's destructor frees its own subtree
  // in turn.
  while (children_.GetNumElements() > 0) {
    ZdRelateNode* child = children_.GetValue<ZdRelateNode*>(0);
    children_.RemoveElement(0);
    delete child;
  }
}

void ZdRelateNode::AddRelation(const char* relateField, const char* parentField, int16_t position) {
  ZdTraced("AddRelation()", kNodeClass, [&] {
    if (!relateField || !parentField) ZdGenerateException("Invalid parameter (null)", kNodeClass);
    char* relateCopy = nullptr;
    char* parentCopy = nullptr;
    try {
      ZdCopyString(relateCopy, relateField);
      ZdCopyString(parentCopy, parentField);
      // The element size is sizeof(char*), so the pointer value is stored, and the local is nulled
      // at once so the catch frees only strings that no array owns.
      relateFields_.AddElement(&relateCopy, position);
      relateCopy = nullptr;
      // The same position is used in both lists, so pair i stays aligned. If this insert throws
      // after the relate field went in, the lists differ by one and both are cleared.
      parentFields_.AddElement(&parentCopy, position);
      parentCopy = nullptr;
    } catch (...) {
      ZdFree(relateCopy);
      ZdFree(parentCopy);
      // Pairs are kept by position: lists of different lengths pair nothing reliably.
      if (relateFields_.GetNumElements() != parentFields_.GetNumElements()) ClearRelations();
      throw;
    }
  });
}

const char* ZdRelateNode::GetRelateField(int16_t i) const {
  return ZdTraced("GetRelateField()", kNodeClass, [&] { return NameAt(relateFields_, i); });
}

const char* ZdRelateNode::GetParentField(int16_t i) const {
  return ZdTraced("GetParentField()", kNodeClass, [&] { return NameAt(parentFields_, i); });
}

void ZdRelateNode::ClearRelations() noexcept {
  FreeNames(relateFields_);
  FreeNames(parentFields_);
}

void ZdRelateNode::Copy(const ZdRelateNode& other) {
  ZdTraced("Copy()", kNodeClass, [&] {
    // Without this check, RemoveAllChildren would delete other's children before they were copied.
    if (&other == this) return;
    RemoveAllChildren();
    // The parent is taken over from other, while each copied child gets this node as its parent
    // through AddChild.
    parent_ = other.parent_;
    name_ = other.name_;
    for (int32_t i = 0; i < other.children_.GetNumElements(); ++i)
      AddChild(*other.children_.GetValue<ZdRelateNode*>(i));
    ClearRelations();
    SetFile(other.file_);
    // Relations are re-added in order with -1 (append), which rebuilds the same pairing.
    for (int16_t i = 0; i < static_cast<int16_t>(other.GetNumRelations()); ++i)
      AddRelation(NameAt(other.relateFields_, i), NameAt(other.parentFields_, i), -1);
  });
}

// ======================================================================================================
// ZdRelateTree

ZdRelateTree::ZdRelateTree(ZdFile* file) {
  ZdTraced("ZdRelateTree()", kTreeClass, [&] { root_ = new ZdRelateNode(file); });
}

ZdRelateTree::ZdRelateTree(const ZdRelateTree& other) {
  ZdTraced("ZdRelateTree()", kTreeClass, [&] { Copy(other); });
}

ZdRelateTree::~ZdRelateTree() { delete root_; }

void ZdRelateTree::Copy(const ZdRelateTree& other) {
  ZdTraced("Copy()", kTreeClass, [&] {
    if (&other == this) return;
    // A rootless source throws here, before this tree's own root is touched.
    const ZdRelateNode& source = *other.GetRoot();
    delete root_;
    // Nulled before the copy is built, so a throwing copy leaves the tree without a root rather
    // than holding a freed pointer.
    root_ = nullptr;
    auto copy = std::make_unique<ZdRelateNode>(source);
    // Clears the parent that the node copy took over from the source root.
    copy->SetParent(nullptr);
    root_ = copy.release();
  });
}

ZdRelateTree* ZdRelateTree::Clone() const {
  return ZdTraced("Clone()", kTreeClass, [&] { return new ZdRelateTree(*this); });
}

ZdRelateNode* ZdRelateTree::GetRoot() const {
  if (!root_) throw ZdRelateNodeNotFound("[root]");
  return root_;
}

// Every visited node that does not match adds one to count, so on a match count equals its
// pre-order number. Example: with A over B (over D) and C, searching C visits A, B, D, giving
// count 3.
ZdRelateNode* ZdRelateTree::GetNode(uint16_t& count, const char* name, ZdRelateNode* start) {
  if (!start) return nullptr;
  if (start->AnswersTo(name)) return start;
  ++count;
  for (int32_t i = 0; i < start->GetNumChildren(); ++i)
    if (ZdRelateNode* found = GetNode(count, name, start->GetChild(i))) return found;
  return nullptr;
}

ZdRelateNode* ZdRelateTree::GetNode(uint16_t& count, uint16_t number, ZdRelateNode* start) {
  if (!start) return nullptr;
  // Uses the same numbering (A 0, B 1, D 2, C 3); after an unsuccessful subtree, count has already
  // moved past all of that subtree's nodes.
  if (count == number) return start;
  ++count;
  for (int32_t i = 0; i < start->GetNumChildren(); ++i)
    if (ZdRelateNode* found = GetNode(count, number, start->GetChild(i))) return found;
  return nullptr;
}

int32_t ZdRelateTree::GetNumNodes(ZdRelateNode* start) {
  if (!start) return 0;
  int32_t count = 1;
  for (int32_t i = 0; i < start->GetNumChildren(); ++i) count += GetNumNodes(start->GetChild(i));
  return count;
}

int32_t ZdRelateTree::GetNumNodes() {
  return ZdTraced("GetNumNodes()", kTreeClass, [&] { return root_ ? GetNumNodes(root_) : 0; });
}

ZdRelateNode* ZdRelateTree::GetNode(const char* name, int32_t* number) {
  return ZdTraced("GetNode()", kTreeClass, [&]() -> ZdRelateNode* {
    if (!name) ZdGenerateException("Invalid parameter (null)", kTreeClass);
    uint16_t count = 0;
    ZdRelateNode* found = root_ ? GetNode(count, name, root_) : nullptr;
    // number is written only when a node is found, and may be null.
    if (found && number) *number = count;
    return found;
  });
}

ZdRelateNode* ZdRelateTree::GetNode(const char* name) {
  return ZdTraced("GetNode()", kTreeClass, [&] {
    ZdRelateNode* found = GetNode(name, nullptr);
    if (!found) throw ZdRelateNodeNotFound(name);
    return found;
  });
}

ZdRelateNode* ZdRelateTree::GetNode(int32_t number) {
  return ZdTraced("GetNode()", kTreeClass, [&] {
    uint16_t count = 0;
    ZdRelateNode* found = nullptr;
    // Numbers below 0 or above UINT16_MAX are never searched and raise not found with an empty
    // message.
    if (root_ && number >= 0 && number <= UINT16_MAX)
      found = GetNode(count, static_cast<uint16_t>(number), root_);
    if (!found) throw ZdRelateNodeNotFound("");
    return found;
  });
}

void ZdRelateTree::AddNode(const char* parentName, const ZdRelateNode& node) {
  ZdTraced("AddNode()", kTreeClass, [&] {
    if (parentName && *parentName) {
      GetNode(parentName)->AddChild(node);
      return;
    }
    // A null or empty parentName asks for a new root, which is refused while a root exists; a
    // named parent that is missing throws from GetNode.
    if (root_) ZdGenerateException("Invalid (null) parameter", kTreeClass);
    auto copy = std::make_unique<ZdRelateNode>(node);
    copy->SetParent(nullptr);
    root_ = copy.release();
  });
}

void ZdRelateTree::Remove(const char* name) {
  ZdTraced("Remove()", kTreeClass, [&] {
    ZdRelateNode* node = GetNode(name);
    ZdRelateNode* parent = node->GetParent();
    // A node without a parent, or the root itself, takes the whole tree with it.
    if (!parent || node == root_) {
      delete root_;
      root_ = nullptr;
      return;
    }
    for (uint32_t i = 0; i < parent->GetNumChildren(); ++i)
      if (parent->GetChild(static_cast<int32_t>(i)) == node) {
        parent->RemoveChild(i);
        return;
      }
  });
}

void ZdRelateTree::RemoveAllNodes() {
  delete root_;
  root_ = nullptr;
}

ZdArray* ZdRelateTree::GetPath(const char* from, const char* to) {
  return ZdTraced("GetPath()", kTreeClass, [&] {
    auto path = std::make_unique<ZdArray>(static_cast<int16_t>(sizeof(ZdRelateNode*)));
    // Up from the source to the root, without the root.
    for (ZdRelateNode* node = GetNode(from); node; node = node->GetParent()) path->AppendValue(node);
    // Drops the root, which is always the last entry going up. Example: from D gives D,B,A,
    // leaving D,B.
    path->RemoveElement(path->GetNumElements() - 1);
    // Then down from the root to the target: each ancestor goes in before the nodes below it.
    const int32_t place = path->GetNumElements();
    // Continuing the example, to C inserts C and then A at place 2, giving D,B,A,C.
    for (ZdRelateNode* node = GetNode(to); node; node = node->GetParent()) path->AddElement(&node, place);
    ShortenPath(path.get());
    // Each GetFile call throws ZdRelationalFileNotLoaded for a node without a file, before the
    // array reaches the caller; the unique_ptr then frees it.
    for (int32_t i = 0; i < path->GetNumElements(); ++i) path->GetValue<ZdRelateNode*>(i)->GetFile();
    return path.release();
  });
}

void ZdRelateTree::ShortenPath(ZdArray* path) {
  ZdTraced("ShortenPath()", kTreeClass, [&] {
    for (int32_t i = 0; i < path->GetNumElements(); ++i) {
      ZdRelateNode* node = path->GetValue<ZdRelateNode*>(i);
      int32_t last = -1;
      for (int32_t j = path->GetNumElements() - 1; j > i && last < 0; --j)
        if (path->GetValue<ZdRelateNode*>(j) == node) last = j;
      // Each removal at i+1 shifts the rest down. Example: from D to B first yields D,B,A,B; at
      // i=1, B recurs at 3, so entries 2 and 3 go, leaving D,B.
      for (int32_t j = last; j > i; --j) path->RemoveElement(i + 1);
    }
  });
}
