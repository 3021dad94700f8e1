// The relate tree of a search: one node per open record file, each child related to its parent by pairs of
// fields that hold equal values. Every node keeps a record set of its file that follows the file's changes.
#pragma once

#include <cstdint>

#include "ZdArray.h"
#include "ZdException.h"
#include "ZdFileListener.h"
#include "ZdString.h"

class ZdFile;
class ZdSet;

// The message is the name that was looked for ("[root]" for a tree without root, empty for a node number).
class ZdRelateNodeNotFound : public virtual ZdException {
public:
  explicit ZdRelateNodeNotFound(const char* name);
  ZdRelateNodeNotFound(const ZdRelateNodeNotFound& other) = default;
};

// The message is the name of the node that has no file.
class ZdRelationalFileNotLoaded : public virtual ZdException {
public:
  explicit ZdRelationalFileNotLoaded(const char* name);
  ZdRelationalFileNotLoaded(const ZdRelationalFileNotLoaded& other) = default;
};

class ZdRelateNode : public ZdFileListener {
public:
  explicit ZdRelateNode(ZdFile* file);
  ZdRelateNode(const ZdRelateNode& other);
  ZdRelateNode& operator=(const ZdRelateNode&) = delete;
  ~ZdRelateNode() override;

  void FLDestroy(ZdFile& file) override;
  void FLOpen(ZdFile& file) override;
  void FLRefresh(ZdFile& file) override;
  void FLRecordRemoved(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRecordAdded(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRecordChanged(ZdFile& file, int32_t oldN, ZdFileRecord* oldRecord, int32_t newN,
                       ZdFileRecord* newRecord) override;

  // Stops listening to the old file; listens to the new one (null: none) with a set of its records, all
  // clear, and takes the file's title as the name when the node has none.
  void SetFile(ZdFile* file);
  ZdFile* GetFile() const;
  ZdSet* GetSet() const;
  // The file, or null when the node has none (no exception).
  ZdFile* GetFileIfAny() const { return file_; }

  const char* GetName() const { return name_.GetCString(); }
  void SetName(const char* name) { name_ = name; }
  ZdRelateNode* GetParent() const { return parent_; }
  void SetParent(ZdRelateNode* parent) { parent_ = parent; }

  // A node answers to its name, and, when it has a file, to the file's full path and title (exactly).
  bool AnswersTo(const char* name) const;
  // Nodes are equal when their names are.
  bool operator==(const ZdRelateNode& other) const { return name_ == other.name_; }
  bool operator!=(const ZdRelateNode& other) const { return !(*this == other); }

  // Appends a copy of child, whose parent becomes this node.
  void AddChild(const ZdRelateNode& child);
  uint16_t GetNumChildren() const { return static_cast<uint16_t>(children_.GetNumElements()); }
  ZdRelateNode* GetChild(int32_t i) const;
  // Index of the first child that answers to name.
  int32_t GetChildNumber(const char* name) const;
  // Takes the child out and deletes it with its subtree.
  void RemoveChild(uint32_t i);
  void RemoveChild(const char* name);
  void RemoveAllChildren() noexcept;

  // Inserts the pair (a field of this node's file, a field of the parent's file) at position (-1 appends).
  void AddRelation(const char* relateField, const char* parentField, int16_t position = -1);
  uint16_t GetNumRelations() const { return static_cast<uint16_t>(relateFields_.GetNumElements()); }
  const char* GetRelateField(int16_t i) const;
  const char* GetParentField(int16_t i) const;
  void ClearRelations() noexcept;

  // Becomes a deep copy of other (its children copied, its parent taken over).
  void Copy(const ZdRelateNode& other);

private:
  void ReleaseFile() noexcept;

  ZdRelateNode* parent_ = nullptr;
  ZdArray children_{static_cast<int16_t>(sizeof(ZdRelateNode*))};  // owned
  ZdString name_;
  ZdFile* file_ = nullptr;
  ZdSet* set_ = nullptr;  // owned
  ZdArray relateFields_{static_cast<int16_t>(sizeof(char*))};  // owned copies
  ZdArray parentFields_{static_cast<int16_t>(sizeof(char*))};  // owned copies
};

class ZdRelateTree {
public:
  // A tree whose root is a node over file.
  explicit ZdRelateTree(ZdFile* file);
  ZdRelateTree(const ZdRelateTree& other);
  ZdRelateTree& operator=(const ZdRelateTree&) = delete;

  // Pre-order search from start: the first node that answers to name (or whose pre-order number, counted
  // on in count, equals number); null when none.
  virtual ZdRelateNode* GetNode(uint16_t& count, const char* name, ZdRelateNode* start);
  virtual ZdRelateNode* GetNode(uint16_t& count, uint16_t number, ZdRelateNode* start);
  // start and every node below it.
  virtual int32_t GetNumNodes(ZdRelateNode* start);
  virtual ~ZdRelateTree();
  // A copy of node becomes a child of the node named parentName, or the root when that is null or empty.
  virtual void AddNode(const char* parentName, const ZdRelateNode& node);
  virtual ZdRelateTree* Clone() const;
  // Deletes the node of that name with its subtree (the whole tree for the root).
  virtual void Remove(const char* name);
  virtual void RemoveAllNodes();

  void Copy(const ZdRelateTree& other);
  ZdRelateNode* GetRoot() const;
  bool GetHasRoot() const { return root_ != nullptr; }
  // The first node in pre-order that answers to name, or null; its pre-order number goes to number.
  ZdRelateNode* GetNode(const char* name, int32_t* number);
  // As above; none raises ZdRelateNodeNotFound(name).
  ZdRelateNode* GetNode(const char* name);
  // The node of that pre-order number (the root is 0); none raises ZdRelateNodeNotFound("").
  ZdRelateNode* GetNode(int32_t number);
  // Nodes of the tree; 0 without a root.
  int32_t GetNumNodes();

  // The nodes from the node named from up to the nearest common ancestor and down to the node named to
  // (ZdRelateNode* elements, not owned); the array belongs to the caller.
  ZdArray* GetPath(const char* from, const char* to);
  // Removes every detour: where a node occurs again later, the entries after it up to that occurrence go.
  static void ShortenPath(ZdArray* path);

protected:
  // For a tree that is built by a subclass.
  ZdRelateTree() = default;

private:
  ZdRelateNode* root_ = nullptr;  // owned
};
