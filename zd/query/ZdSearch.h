// The search driver: runs a search statement over the files of a relate tree (or one file, through a
// one-node tree) and leaves the answer in the files' selection sets. Indexed leaves answer first, each file
// is then read once for what is left, and the root combines the leaves' sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZdException.h"
#include "ZdFileListener.h"
#include "ZdIndexFile.h"
#include "ZdRelateTree.h"
#include "ZdSearchParser.h"

class ZdFile;
class ZdProgressInterface;

// A search that the user cancelled (level 3).
class ZdSearchCanceledException : public ZdCanceledException {
public:
  ZdSearchCanceledException(va_list args, const char* format, const char* className);
  ZdSearchCanceledException(const ZdSearchCanceledException& other) = default;
};

[[noreturn]] void ZdGenerateSearchCanceledException(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));

// The relate tree of one file: every name and every number is its one node.
class ZdSearchStump : public ZdRelateTree {
public:
  explicit ZdSearchStump(ZdFile* file) : ZdRelateTree(file) {}

  ZdRelateNode* GetNode(uint16_t& count, const char* name, ZdRelateNode* start) override;
  ZdRelateNode* GetNode(uint16_t& count, uint16_t number, ZdRelateNode* start) override;
  int32_t GetNumNodes(ZdRelateNode* start) override;
  ~ZdSearchStump() override = default;
  void AddNode(const char* parentName, const ZdRelateNode& node) override;
  void Remove(const char* name) override;
  void RemoveAllNodes() override;

  using ZdRelateTree::GetNode;
  using ZdRelateTree::GetNumNodes;
};

class ZdSearchBase {
public:
  ZdSearchBase(ZdRelateTree* tree, const char* setsOfInterest);
  ZdSearchBase(const ZdSearchBase&) = delete;
  ZdSearchBase& operator=(const ZdSearchBase&) = delete;
  virtual ~ZdSearchBase() = default;
  virtual void Search(ZdProgressInterface* progress) = 0;

  // Lets every leaf answer from its field's index, in list order.
  void RapidLeafSearch(ZdSearchLeafList& leaves, ZdProgressInterface* progress);
  // Empties the set of every node of the relate tree (sized to its file's records as they stand when the
  // file is read beside a writer of another process).
  void ClearRelateNodeSets();

protected:
  // After a leaf was answered by index: its sibling need not test the records whose outcome it decides.
  virtual void ShortCircuit(ZdSearchLeaf* leaf) = 0;

  ZdSearchParser parser_;
  ZdRelateTree* tree_;
};

// The files on the relate paths of a kept search: any record added, changed or removed in one of them, a
// refresh, or the file closed or opened again, makes the search's answer stale. The search's nodes listen
// only to the files their leaves test and to the files of interest; a file in the middle of a path, or a
// key of a file of interest that a leaf's answer is carried to, changes the answer as well.
//
// A file object hears only its own changes: another object opened on the same table, in this process or
// another, changes the data without a word to it. So the watch also keeps the state of each table's data
// file as the answer read it (every writer of the library gives the data file a state of its own at each
// commit), and a table whose data file is no longer in that state has changed elsewhere.
class ZdSearchPathWatch : public ZdFileListener {
public:
  ZdSearchPathWatch() = default;
  ZdSearchPathWatch(const ZdSearchPathWatch&) = delete;
  ZdSearchPathWatch& operator=(const ZdSearchPathWatch&) = delete;
  ~ZdSearchPathWatch() override { Release(); }

  // Listens to these files (instead of those before) and forgets any change heard so far; states[i] is the
  // state of files[i]'s data file taken before the answer read it.
  void Watch(const std::vector<ZdFile*>& files, const std::vector<ZdDataFileState>& states);
  // Stops listening to every file; a change heard stays heard.
  void Release() noexcept;
  bool GetChanged() const { return changed_; }
  // The watched files whose data file is no longer in the state the answer read.
  std::vector<ZdFile*> GetChangedElsewhere() const;

  void FLClose(ZdFile& file) override { Forget(file); }
  void FLDestroy(ZdFile& file) override { Forget(file); }
  void FLOpen(ZdFile&) override { changed_ = true; }
  void FLRecordAdded(ZdFile&, int32_t, ZdFileRecord*) override { changed_ = true; }
  void FLRecordChanged(ZdFile&, int32_t, ZdFileRecord*, int32_t, ZdFileRecord*) override { changed_ = true; }
  void FLRecordRemoved(ZdFile&, int32_t, ZdFileRecord*) override { changed_ = true; }
  void FLRefresh(ZdFile&) override { changed_ = true; }

private:
  // A file that closes or goes away: nothing more is heard of it, so the answer counts as stale.
  void Forget(ZdFile& file) noexcept;

  std::vector<ZdFile*> files_;
  std::vector<ZdDataFileState> states_;  // of files_[i]'s data file
  bool changed_ = false;
};

class ZdSearch : public ZdSearchBase {
public:
  ZdSearch(ZdRelateTree* tree, const char* setsOfInterest);
  ~ZdSearch() override;

  // Parses the statement (replacing an earlier one). Mode 0 searches every record of each file and replaces
  // its selection; any other mode searches within each file's selection and narrows it.
  void PrepareStatement(const char* statement, uint8_t mode);
  // Over files read beside a writer of another process (ZdFile::GetReadsBesideWriter) the whole search
  // reads one commit of each of them: every set is sized from the same count and every record read from
  // the same commit. A commit that overtakes it makes it start again (the statement prepared afresh, the
  // selections put back as they were); a writer that keeps changing the file makes it fail with the
  // file's "is being changed by another process". So does a narrowing search (mode other than 0) whose
  // selection was taken of another count of records than the file holds now: it belongs to another commit
  // (a refresh takes the file's records as they stand).
  void Search(ZdProgressInterface* progress) override;

  // Reads each file once for the records its leaves still have to check.
  void PlainLeafSearch(ZdSearchLeafList& leaves, ZdProgressInterface* progress);
  // Writes the root's answer into the selection of every file of interest.
  void LoadSystemSetsOfInterestString(ZdProgressInterface* progress);
  void ShortCircuit(ZdSearchLeaf* leaf) override;

  ZdSearchNode* GetRoot() const { return root_; }
  // The leaves of the prepared statement, ordered by relate-node name and field number.
  ZdSearchLeafList& GetLeafList() { return parser_.GetLeafList(); }
  uint8_t GetMode() const { return mode_; }

private:
  // The relate nodes that receive the answer: those the sets-of-interest text names, or every node.
  std::vector<ZdRelateNode*> GetNodesOfInterest();
  // The files of every node on a path between a leaf's node and a node of interest.
  std::vector<ZdFile*> GetPathFiles();
  // A file whose table another file object changed: it reads the data afresh, as a new lock of its own
  // would (what it kept of them dropped, the records counted again), and is refreshed, which its listeners,
  // this search's nodes among them, hear: everything they decided about it is decided again.
  static void CatchUp(ZdFile& file);
  // Builds the node tree of the statement and restricts its leaves to the selections (mode not 0).
  void Prepare(const char* statement, uint8_t mode);
  // The search proper: indexed leaves, scans, combining, saving.
  void SearchOnce(ZdProgressInterface* progress);
  // The tree's files that are read beside a writer of another process, each once.
  std::vector<ZdFile*> GetFilesReadBesideWriter();
  // One attempt of a search over such files, inside their ReadAsOneCommit: the selections of a mode other
  // than 0 checked against the files' counts, stale ones of mode 0 refreshed, the statement prepared again
  // when anything was sized from another count (or again is set), then SearchOnce.
  void SearchOneCommit(const std::vector<ZdFile*>& shared, bool again, ZdProgressInterface* progress);
  // Whether a leaf's sets or a relate node's set were sized from another count than its file holds now.
  bool GetSizedFromOtherCount(const std::vector<ZdFile*>& shared);

  std::string statement_;
  // A leaf of a file read beside a writer could not take its file's selection at PrepareStatement (the
  // counts differed): Search prepares the statement again within one commit.
  bool prepareAgain_ = false;
  ZdSearchNode* root_ = nullptr;  // owned
  ZdSearchLeafList* leaves_ = nullptr;
  uint8_t mode_ = 0;
  // A narrowing search's files and the commits their selections were chosen at (empty: following the
  // table): the answer is of records read at that commit, or refused.
  std::vector<std::pair<ZdFile*, std::optional<uint64_t>>> narrowed_;
  ZdString setsOfInterest_;
  ZdSearchPathWatch watch_;
};

// Searches one file: a stump over it, no sets-of-interest text.
void ZdSearchFile(ZdFile* file, const char* statement, uint8_t mode, ZdProgressInterface* progress);
// Searches the files of a tree; setsOfInterest names the nodes that receive the answer (null: every node).
void ZdSearchRelateTree(ZdRelateTree* tree, const char* statement, const char* setsOfInterest, uint8_t mode,
                        ZdProgressInterface* progress);
