// The node tree of a parsed search statement: leaves test one field of one file, interior nodes join two
// subtrees with AND or OR and carry sets between the files of the relate tree. Every node listens to the files
// it covers so that its sets follow records added, changed or removed while the tree is alive.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ZdException.h"
#include "ZdFileListener.h"
#include "ZdSet.h"
#include "ZdString.h"
#include "ZdVector.h"

class ZdFile;
class ZdFileRecord;
class ZdProgressInterface;
class ZdRelate;
class ZdRelateNode;
class ZdRelateTree;

// The value lists of a simple search, as the parser hands them to the leaf factory: single value texts in
// byte order, range texts (low, high, low, high ...) as written, and field numbers of the same file.
using ZdSearchSingleValues = ZdSortedVector<const char*>;
using ZdSearchRangeValues = ZdVector<const char*>;
using ZdSearchFieldValues = ZdSortedVector<uint16_t>;

// A leaf's values given back as texts.
using ZdSearchValueTexts = ZdVector<ZdString>;
using ZdSearchRangeTexts = ZdVector<std::pair<ZdString, ZdString>>;

// Operator codes of a simple search.
enum : uint8_t {
  ZdSearchEquals = 0,
  ZdSearchNotEquals = 1,
  ZdSearchLTEquals = 2,
  ZdSearchGTEquals = 3,
  ZdSearchLessThan = 4,
  ZdSearchGreaterThan = 5,
  ZdSearchContains = 6,
  ZdSearchNotContains = 7,
  ZdSearchBeginsWith = 8,
  ZdSearchSelectFirst = 9,
  ZdSearchSelectLast = 10,
  ZdSearchConcatenate = 11,
  ZdSearchIsMissing = 12,
  ZdSearchIsNotMissing = 13,
};

// Connectives of an interior node.
enum : uint8_t { ZdSearchOr = 0, ZdSearchAnd = 1 };

class ZdSearchNode {
public:
  virtual ~ZdSearchNode() = default;
  virtual void Evaluate(ZdProgressInterface* progress) = 0;
  virtual int16_t GetNumResults() const = 0;
  virtual ZdSet* GetResult(int16_t i) = 0;
  virtual ZdRelateNode* GetRelateNode(int16_t i) = 0;
  virtual bool GetEvaluationCompleted() = 0;
  virtual ZdSearchNode* GetLeftChild() const = 0;
  virtual ZdSearchNode* GetParent() const = 0;
  virtual ZdSearchNode* GetRightChild() const = 0;
  virtual void Negate() = 0;
  // Writes the node's answer for target's file into targetSet (its selection when null): a copy, or with
  // andFlag the intersection with what it holds.
  virtual void LoadSetFromResult(ZdRelateTree* tree, ZdRelateNode* target, ZdSet* targetSet, char andFlag,
                                 ZdProgressInterface* progress) = 0;
  virtual void SetLeftChild(ZdSearchNode* node) = 0;
  virtual void SetParent(ZdSearchNode* node) = 0;
  virtual void SetRightChild(ZdSearchNode* node) = 0;
};

class ZdSearchInteriorNode : public ZdSearchNode, public ZdFileListener {
public:
  // Joins left and right (both owned from now on) with the connective. setsOfInterest names the relate nodes
  // that get a result set, separated by "|"; empty or null means every node of the tree. When this raises,
  // the caller still owns the children.
  ZdSearchInteriorNode(ZdRelateTree* tree, uint8_t connective, ZdSearchNode* left, ZdSearchNode* right,
                       const char* setsOfInterest);
  ZdSearchInteriorNode(const ZdSearchInteriorNode&) = delete;
  ZdSearchInteriorNode& operator=(const ZdSearchInteriorNode&) = delete;
  ~ZdSearchInteriorNode() override;

  void Evaluate(ZdProgressInterface* progress) override;
  int16_t GetNumResults() const override { return static_cast<int16_t>(nodesOfInterest_.size()); }
  ZdSet* GetResult(int16_t i) override;
  ZdRelateNode* GetRelateNode(int16_t i) override;
  bool GetEvaluationCompleted() override;
  ZdSearchNode* GetLeftChild() const override { return left_; }
  ZdSearchNode* GetParent() const override { return parent_; }
  ZdSearchNode* GetRightChild() const override { return right_; }
  void Negate() override;
  void LoadSetFromResult(ZdRelateTree* tree, ZdRelateNode* target, ZdSet* targetSet, char andFlag,
                         ZdProgressInterface* progress) override;
  void SetLeftChild(ZdSearchNode* node) override;
  void SetParent(ZdSearchNode* node) override;
  void SetRightChild(ZdSearchNode* node) override;

  void FLClose(ZdFile& file) override;
  void FLRecordAdded(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRecordChanged(ZdFile& file, int32_t oldN, ZdFileRecord* oldRecord, int32_t newN,
                       ZdFileRecord* newRecord) override;
  void FLRecordRemoved(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRefresh(ZdFile& file) override;

  // Index of the first relate node of interest over file; GetNumResults() when none is.
  int16_t FindFile(ZdFile* file);
  uint8_t GetConnective() const { return connective_; }
  // The relate node that every leaf below this node tests (by name), or null when they test several. Such a
  // subtree is combined in that node's file first; only its combined answer is carried to other files, so
  // that the records of a related file are those related to records that satisfy the whole subtree.
  ZdRelateNode* GetSingleNode() const { return singleNode_; }
  // Takes over the left child's result sets (an interior child is left without them); in a subtree of one
  // relate node, the left child's answer in that node's file.
  void LoadNodeSetsFromLeftChild(ZdProgressInterface* progress);
  // Fills the set of every relate node of interest from the right child (consuming an interior child's sets);
  // in a subtree of one relate node, joins the right child's answer in that file to the left one's.
  void LoadRelateSetsFromRightChild(ZdProgressInterface* progress);

private:
  void ParseList(const char* setsOfInterest);
  void Listen(ZdFile* file);
  void StopListening(ZdFile* file) noexcept;
  void StopListeningAll() noexcept;
  void DropResult(int16_t i) noexcept;
  // Result i (made when missing): the records of its relate node's file related to the records of set in file.
  void RelateIntoResult(int16_t i, ZdRelate& relate, ZdFile* file, ZdSet* set, ZdProgressInterface* progress);
  // Drops the results of every relate node of interest over file and stops listening to it.
  void MakeStale(ZdFile& file) noexcept;
  void CheckSameSets(ZdSearchNode* child) const;
  void UpdateSingleNode();
  // This node's part of Evaluate, once both children are evaluated.
  void Combine(ZdProgressInterface* progress);
  // Whether this node's answer in its one file goes on to a parent of the same relate node.
  bool GetCombinesInParent() const { return singleNode_ && parent_ && parent_->singleNode_; }
  // The answer of child in the file of this node's single relate node: the leaf's result set (copied), or
  // the interior child's combined set (taken over).
  std::unique_ptr<ZdSet> TakeSingleNodeSet(ZdSearchNode* child);

  ZdVector<ZdRelateNode*> nodesOfInterest_;
  ZdPointerVector<ZdSet> results_;
  ZdSearchInteriorNode* parent_ = nullptr;
  ZdSearchNode* left_ = nullptr;   // owned
  ZdSearchNode* right_ = nullptr;  // owned
  ZdRelateTree* tree_;
  uint8_t connective_;
  std::vector<ZdFile*> listenedFiles_;
  ZdRelateNode* singleNode_ = nullptr;
  // In a subtree of one relate node: the answer over that node's file, until the parent takes it or it is
  // carried into the result sets.
  std::unique_ptr<ZdSet> combined_;
};

class ZdSearchLeaf : public ZdSearchNode, public ZdFileListener {
public:
  ZdSearchLeaf(ZdRelateNode* node, int16_t field, uint8_t operatorCode);
  ZdSearchLeaf(const ZdSearchLeaf&) = delete;
  ZdSearchLeaf& operator=(const ZdSearchLeaf&) = delete;
  ~ZdSearchLeaf() override;

  void Evaluate(ZdProgressInterface* progress) override;
  int16_t GetNumResults() const override { return 1; }
  ZdSet* GetResult(int16_t i) override;
  ZdRelateNode* GetRelateNode(int16_t i) override;
  bool GetEvaluationCompleted() override { return toCheck_.GetAllRecordsClear(); }
  ZdSearchNode* GetLeftChild() const override { return nullptr; }
  ZdSearchNode* GetParent() const override { return parent_; }
  ZdSearchNode* GetRightChild() const override { return nullptr; }
  void Negate() override;
  void LoadSetFromResult(ZdRelateTree* tree, ZdRelateNode* target, ZdSet* targetSet, char andFlag,
                         ZdProgressInterface* progress) override;
  void SetLeftChild(ZdSearchNode* node) override;
  void SetParent(ZdSearchNode* node) override;
  void SetRightChild(ZdSearchNode* node) override;

  void FLClose(ZdFile& file) override;
  void FLRecordAdded(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRecordChanged(ZdFile& file, int32_t oldN, ZdFileRecord* oldRecord, int32_t newN,
                       ZdFileRecord* newRecord) override;
  void FLRecordRemoved(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRefresh(ZdFile& file) override;

  // 0: an ordinary test; 1: the raw test holds for every record; 2: for none.
  virtual char CheckLeafForGenerality() = 0;
  // Answers the records still to check from the field's index when the leaf can; true when it did.
  virtual bool ExecuteRapidSearch() = 0;
  virtual void GetRangeValues(ZdSearchRangeTexts& ranges) = 0;
  virtual void GetSingleValues(ZdSearchValueTexts& values) = 0;
  // Decides record n (record holds it) when it is still to check.
  virtual void SingleRecordVerify(ZdFileRecord* record, int32_t n) = 0;

  ZdFile* GetFile() const;
  int16_t GetFieldNumber() const { return field_; }
  int16_t GetIndexCount() const { return indexCount_; }
  uint8_t GetOperator() const { return operator_; }
  bool GetNot() const { return not_; }
  ZdSet& GetToCheckSet() { return toCheck_; }
  ZdSet& GetResultSet() { return result_; }
  // Whether the NOT flag has been applied to the result set.
  bool GetIsComplemented() const { return complemented_; }
  // Applies the NOT flag to the result set, once: records decided later are entered complemented.
  void ApplyNot();
  // Only the records of selection are to be tested; the others are decided false (their raw test true
  // for a negated leaf, so that its final complement leaves them out).
  void RestrictToSelection(const ZdSet& selection);
  // The records of records still to check are decided with the raw outcome, untested.
  void DecideWithoutTest(const ZdSet& records, bool outcome);
  // Whether the leaf's file reported a record added, changed or removed, or a refresh, since the flag was
  // last cleared: an answer written from the tree before then may be stale, even where the leaf has already
  // decided the records again.
  bool GetChangedSinceCleared() const { return changed_; }
  void ClearChanged() { changed_ = false; }
  // Byte-wise order of the relate nodes' names (0 when equal).
  int CompareNodeNames(const ZdSearchLeaf& other) const;
  // By relate-node name, then field number.
  bool operator<(const ZdSearchLeaf& other) const;

protected:
  // Whether SingleRecordVerify tests the constant values: unless the index has answered them, and always for
  // a record that a listener event brings (the index never saw it).
  bool GetTestsConstants() const { return !indexAnswered_ || inEvent_; }
  // Record n is decided with the raw outcome of the leaf's test.
  void Decide(int32_t n, bool outcome) {
    result_.SelectRecord(n, outcome != complemented_);
    toCheck_.SelectRecord(n, false);
  }
  // The index found these records (all still to check): they are decided true; the other records still to
  // check are decided false unless fieldsRemain (they still need their field comparisons).
  void AcceptIndexAnswer(const ZdSet& found, bool fieldsRemain);
  // After an index answer that left some records open to their constant values: they are tested again.
  void ReopenConstants() { indexAnswered_ = false; }
  // A set as large as the result set, empty.
  ZdSet NewEmptySet() const { return ZdSet(result_.GetNumRecords()); }
  static bool Contains(const ZdVector<int16_t>& fields, int16_t field);

private:
  void StopListening() noexcept;
  // Runs SingleRecordVerify for a record a listener event brings.
  void VerifyEventRecord(ZdFileRecord* record, int32_t n);

  int16_t field_;
  ZdRelateNode* node_;
  uint8_t operator_;
  bool not_ = false;
  ZdSearchInteriorNode* parent_ = nullptr;
  int16_t indexCount_ = 0;
  ZdSet result_;
  ZdSet toCheck_;
  ZdFile* listenedFile_ = nullptr;
  bool complemented_ = false;
  bool indexAnswered_ = false;
  bool inEvent_ = false;
  bool changed_ = false;
};
