// The search driver: statement preparation, indexed answers, the scan of each file, combining and saving.
#include "ZdSearch.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ZdFile.h"
#include "ZdLeafProvider.h"
#include "ZdLock.h"
#include "ZdProgress.h"
#include "ZdStringTokenizer.h"

namespace {
constexpr char kStumpClass[] = "ZdSearchStump";
constexpr char kBaseClass[] = "ZdSearchBase";
constexpr char kSearchClass[] = "ZdSearch";
constexpr int32_t kProgressTextLimit = 64;
constexpr int32_t kProgressInterval = 1000;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
ZdSearchCanceledException::ZdSearchCanceledException(va_list args, const char* format, const char* className)
    : ZdCanceledException(args, format, className) {}
#pragma GCC diagnostic pop

void ZdGenerateSearchCanceledException(const char* format, const char* className, ...) {
  va_list args;
  va_start(args, className);
  ZdSearchCanceledException e(args, format, className);
  va_end(args);
  throw e;
}

// ========================================================================================================
// ZdSearchStump

ZdRelateNode* ZdSearchStump::GetNode(uint16_t&, const char*, ZdRelateNode*) { return GetRoot(); }

ZdRelateNode* ZdSearchStump::GetNode(uint16_t&, uint16_t, ZdRelateNode*) { return GetRoot(); }

int32_t ZdSearchStump::GetNumNodes(ZdRelateNode*) { return 1; }

void ZdSearchStump::AddNode(const char*, const ZdRelateNode&) {
  ZdGenerateException("Cannot AddNodes to a stump.", kStumpClass);
}

void ZdSearchStump::Remove(const char*) { ZdGenerateException("Cannot RemoveNodes from a stump.", kStumpClass); }

void ZdSearchStump::RemoveAllNodes() { ZdGenerateException("Cannot RemoveAllNodes from a stump.", kStumpClass); }

// ========================================================================================================
// ZdSearchPathWatch

void ZdSearchPathWatch::Watch(const std::vector<ZdFile*>& files, const std::vector<ZdDataFileState>& states) {
  ZdTraced("Watch()", "ZdSearchPathWatch", [&] {
    Release();
    changed_ = false;
    files_.reserve(files.size());
    states_.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      files[i]->AddActionListener(this);
      files_.push_back(files[i]);
      states_.push_back(i < states.size() ? states[i] : ZdDataFileState());
    }
  });
}

void ZdSearchPathWatch::Release() noexcept {
  while (!files_.empty()) {
    ZdStopListeningTo(*files_.back(), *this);
    files_.pop_back();
  }
  states_.clear();
}

std::vector<ZdFile*> ZdSearchPathWatch::GetChangedElsewhere() const {
  std::vector<ZdFile*> changed;
  for (size_t i = 0; i < files_.size(); ++i) {
    // A state that could not be taken (no data file of its own to look at) tells nothing.
    if (!states_[i].known) continue;
    if (!(ZdStateOfDataFile(files_[i]->GetFileName()) == states_[i])) changed.push_back(files_[i]);
  }
  return changed;
}

void ZdSearchPathWatch::Forget(ZdFile& file) noexcept {
  changed_ = true;
  const auto found = std::find(files_.begin(), files_.end(), &file);
  if (found == files_.end()) return;
  states_.erase(states_.begin() + (found - files_.begin()));
  files_.erase(found);
  ZdStopListeningTo(file, *this);
}

// ========================================================================================================
// ZdSearchBase

ZdSearchBase::ZdSearchBase(ZdRelateTree* tree, const char* setsOfInterest)
    : parser_(tree, setsOfInterest, nullptr), tree_(tree) {}

void ZdSearchBase::RapidLeafSearch(ZdSearchLeafList& leaves, ZdProgressInterface* progress) {
  ZdTraced("RapidLeafSearch()", kBaseClass, [&] {
    if (progress) {
      progress->SetStatus("Performing indexed searches...", 0);
      progress->SetPercent(0);
    }
    const int32_t count = static_cast<int32_t>(leaves.size());
    for (int32_t i = 0; i < count; ++i) {
      if (progress) progress->SetPercent(i * 100 / count);
      ZdSearchLeaf* leaf = leaves[i];
      if (leaf->ExecuteRapidSearch()) ShortCircuit(leaf);
    }
    if (progress) progress->SetPercent(100);
  });
}

void ZdSearchBase::ClearRelateNodeSets() {
  ZdTraced("ClearRelateNodeSets()", kBaseClass, [&] {
    const int32_t count = tree_->GetNumNodes();
    for (int32_t i = 0; i < count; ++i) {
      ZdRelateNode* node = tree_->GetNode(i);
      ZdSet* set = node->GetSet();
      // Another process may have changed the count since the node took its file: the set follows the
      // records as they stand.
      ZdFile* file = node->GetFileIfAny();
      if (file && file->GetReadsBesideWriter()) {
        const int32_t records = file->GetNumRecords();
        if (set->GetNumRecords() != records) {
          set->Reset(records, false);
          continue;
        }
      }
      set->ClearAllRecords();
    }
  });
}

// ========================================================================================================
// ZdSearch

ZdSearch::ZdSearch(ZdRelateTree* tree, const char* setsOfInterest)
    : ZdSearchBase(tree, setsOfInterest), setsOfInterest_(setsOfInterest) {}

ZdSearch::~ZdSearch() { delete root_; }

void ZdSearch::PrepareStatement(const char* statement, uint8_t mode) {
  ZdTraced("PrepareStatement()", kSearchClass, [&] {
    statement_.assign(statement ? statement : "");
    Prepare(statement, mode);
  });
}

void ZdSearch::Prepare(const char* statement, uint8_t mode) {
  delete root_;
  root_ = nullptr;
  leaves_ = nullptr;
  watch_.Release();
  prepareAgain_ = false;
  std::unique_ptr<ZdSearchNode> root(parser_.ParseStatement(statement));
  if (parser_.GetLeafList().empty()) ZdGenerateException("Search must have at least one leaf.", kSearchClass);
  leaves_ = &parser_.GetLeafList();
  mode_ = mode;
  narrowed_.clear();
  // Narrowing: only the selected records are tested, and a negated leaf ends with the selected records
  // that fail its test.
  if (mode != 0)
    for (ZdSearchLeaf* leaf : *leaves_) {
      ZdFile* file = leaf->GetFile();
      const ZdSet& selection = file->GetSelection();
      // Another process changed the count between the leaf's and the selection's: the search takes both
      // again within one commit, and tells a selection of another commit from a count that moved.
      if (file->GetReadsBesideWriter() && selection.GetNumRecords() != leaf->GetToCheckSet().GetNumRecords()) {
        prepareAgain_ = true;
        continue;
      }
      // A selection chosen at an earlier commit than the one read now names other records: not narrowed.
      const std::optional<uint64_t> commit = file->GetSelectionCommit();
      file->CheckChosenAt(commit);
      if (std::none_of(narrowed_.begin(), narrowed_.end(), [&](const auto& n) { return n.first == file; }))
        narrowed_.emplace_back(file, commit);
      leaf->RestrictToSelection(selection);
    }
  ClearRelateNodeSets();
  root_ = root.release();
}

std::vector<ZdFile*> ZdSearch::GetFilesReadBesideWriter() {
  std::vector<ZdFile*> files;
  const int32_t count = tree_->GetNumNodes();
  for (int32_t i = 0; i < count; ++i) {
    ZdFile* file = tree_->GetNode(i)->GetFileIfAny();
    if (file && file->GetReadsBesideWriter() && std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(file);
  }
  return files;
}

bool ZdSearch::GetSizedFromOtherCount(const std::vector<ZdFile*>& shared) {
  std::vector<int32_t> counts;
  counts.reserve(shared.size());
  for (ZdFile* file : shared) counts.push_back(file->GetNumRecords());
  auto differs = [&](ZdFile* file, const ZdSet& set) {
    const auto found = std::find(shared.begin(), shared.end(), file);
    return found != shared.end() && set.GetNumRecords() != counts[static_cast<size_t>(found - shared.begin())];
  };
  for (ZdSearchLeaf* leaf : *leaves_)
    if (differs(leaf->GetFile(), leaf->GetToCheckSet()) || differs(leaf->GetFile(), leaf->GetResultSet()))
      return true;
  const int32_t nodes = tree_->GetNumNodes();
  for (int32_t i = 0; i < nodes; ++i) {
    ZdRelateNode* node = tree_->GetNode(i);
    ZdFile* file = node->GetFileIfAny();
    if (file && differs(file, *node->GetSet())) return true;
  }
  return false;
}

void ZdSearch::SearchOneCommit(const std::vector<ZdFile*>& shared, bool again, ZdProgressInterface* progress) {
  std::vector<ZdFile*> leafFiles, answered;
  for (ZdSearchLeaf* leaf : *leaves_) leafFiles.push_back(leaf->GetFile());
  for (ZdRelateNode* node : GetNodesOfInterest()) answered.push_back(node->GetFile());
  auto among = [](const std::vector<ZdFile*>& files, ZdFile* file) {
    return std::find(files.begin(), files.end(), file) != files.end();
  };
  bool prepare = again || prepareAgain_;
  for (ZdFile* file : shared) {
    const bool narrowed = mode_ != 0 && among(leafFiles, file);
    if (!narrowed && !among(answered, file)) continue;
    const int32_t records = file->GetNumRecords();
    const int32_t selected = file->GetSelection().GetNumRecords();
    if (selected == records) continue;
    if (mode_ != 0) {
      // The selection to narrow was taken of another commit's records: its numbers name other records now.
      char message[1400];
      std::snprintf(message, sizeof message,
                    "File \"%s\" is being changed by %s: its selection was taken of %d records, but it holds %d "
                    "now",
                    file->GetFileName(), file->GetOtherChangerText(), static_cast<int>(selected),
                    static_cast<int>(records));
      throw ZdClusteredBusy(message, kSearchClass);
    }
    // Replaced by the answer: the file takes its records as they stand.
    file->Refresh();
    prepare = true;
  }
  if (prepare || GetSizedFromOtherCount(shared)) Prepare(statement_.c_str(), mode_);
  SearchOnce(progress);
}

void ZdSearch::Search(ZdProgressInterface* progress) {
  ZdTraced("Search()", kSearchClass, [&] {
    if (!root_) ZdGenerateException("ParseStatement() must be called first.", kSearchClass);
    const std::vector<ZdFile*> shared = GetFilesReadBesideWriter();
    if (shared.empty()) {
      SearchOnce(progress);
      return;
    }
    // The selections that receive the answer, as they were: an attempt that a commit overtook, a cancel or
    // a failure leaves them so.
    struct Kept {
      ZdFile* file;
      ZdSet selection;
      std::optional<uint64_t> commit;  // the commit it was chosen at, empty when it follows the table
    };
    std::vector<Kept> kept;
    for (ZdRelateNode* node : GetNodesOfInterest()) {
      ZdFile* file = node->GetFile();
      if (std::none_of(kept.begin(), kept.end(), [&](const Kept& k) { return k.file == file; }))
        kept.push_back(Kept{file, file->GetSelection(), file->GetSelectionCommit()});
    }
    auto putBack = [&] {
      for (Kept& k : kept) {
        k.file->GetSelectionSet() = k.selection;
        k.file->SetSelectionCommit(k.commit);
        k.file->CheckSystemSet();
      }
    };
    bool first = true;
    std::exception_ptr cancelled;
    // Each file's ReadAsOneCommit around the next one's: the innermost read is the search.
    std::function<void(size_t)> readAsOne = [&](size_t i) {
      if (i < shared.size()) {
        shared[i]->ReadAsOneCommit([&] { readAsOne(i + 1); });
        return;
      }
      if (cancelled) return;  // a cancel is not read again
      const bool again = !first;
      first = false;
      if (again) putBack();
      try {
        SearchOneCommit(shared, again, progress);
      } catch (ZdCanceledException&) {
        cancelled = std::current_exception();
      }
    };
    try {
      readAsOne(0);
    } catch (ZdException&) {
      try {
        putBack();
      } catch (ZdException&) {
      }
      throw;
    }
    if (cancelled) {
      putBack();
      std::rethrow_exception(cancelled);
    }
  });
}

void ZdSearch::SearchOnce(ZdProgressInterface* progress) {
  // Tables another file object changed since the last answer: their files catch up, and the refresh
  // they announce reaches the watch and the nodes.
  for (ZdFile* file : watch_.GetChangedElsewhere()) CatchUp(*file);
  // A leaf decides a changed record again at once, so a completed root does not show that the answer
  // written into the selections is stale: the leaves say whether their files changed since, and the watch
  // whether any other file on the relate paths did.
  const bool changed = watch_.GetChanged() ||
                       std::any_of(leaves_->begin(), leaves_->end(),
                                   [](const ZdSearchLeaf* leaf) { return leaf->GetChangedSinceCleared(); });
  if (root_->GetEvaluationCompleted() && !changed) return;
  // Taken before any record is read: a change made while this search reads shows at the next one.
  const std::vector<ZdFile*> files = GetPathFiles();
  std::vector<ZdDataFileState> states;
  states.reserve(files.size());
  for (const ZdFile* file : files) states.push_back(ZdStateOfDataFile(file->GetFileName()));
  RapidLeafSearch(*leaves_, progress);
  PlainLeafSearch(*leaves_, progress);
  if (progress) {
    progress->SetPercent(100);
    progress->SetStatus("Combining results...", 0);
  }
  root_->Evaluate(progress);
  // The records just read are those of the commit the narrowed selections were chosen at, or the answer
  // would hold records that no longer fit the search that chose them: refused before it is saved.
  for (const auto& [file, commit] : narrowed_) file->CheckChosenAt(commit);
  if (progress) progress->SetStatus("Saving results...", 0);
  LoadSystemSetsOfInterestString(progress);
  // The answers in the selections hold the records of the commit just read: a later commit makes walking
  // them refused until the table is searched again.
  for (ZdRelateNode* node : GetNodesOfInterest()) node->GetFile()->NoteSelectionChosen();
  for (ZdSearchLeaf* leaf : *leaves_) leaf->ClearChanged();
  watch_.Watch(files, states);
  if (progress) progress->SetStatus("Done.", 0);
}

void ZdSearch::ShortCircuit(ZdSearchLeaf* leaf) {
  ZdTraced("ShortCircuit()", kSearchClass, [&] {
    auto* parent = dynamic_cast<ZdSearchInteriorNode*>(leaf->GetParent());
    if (!parent) return;
    ZdSearchNode* other = parent->GetLeftChild() == leaf ? parent->GetRightChild() : parent->GetLeftChild();
    auto* sibling = dynamic_cast<ZdSearchLeaf*>(other);
    if (!sibling || sibling->CompareNodeNames(*leaf) != 0) return;
    // The leaf's raw outcome, turned into the records where the sibling's outcome matters.
    ZdSet matters = leaf->GetResultSet();
    if (leaf->GetIsComplemented()) matters.NotSet();
    const bool isOr = parent->GetConnective() == ZdSearchOr;
    if (isOr != leaf->GetNot()) matters.NotSet();
    // Records the leaf has not decided yet keep mattering; the rest cannot change the parent's outcome.
    matters.OrSet(leaf->GetToCheckSet());
    matters.NotSet();
    // Decided without a test: false in the end, whatever the sibling's NOT flag.
    sibling->DecideWithoutTest(matters, sibling->GetNot());
  });
}

void ZdSearch::PlainLeafSearch(ZdSearchLeafList& leaves, ZdProgressInterface* progress) {
  ZdTraced("PlainLeafSearch()", kSearchClass, [&] {
    // Consecutive leaves on relate nodes of one name share their file and its scan.
    std::vector<size_t> starts;
    for (size_t i = 0; i < leaves.size(); ++i)
      if (i == 0 || leaves[static_cast<int32_t>(i)]->CompareNodeNames(*leaves[static_cast<int32_t>(i - 1)]) != 0)
        starts.push_back(i);
    const int32_t groups = static_cast<int32_t>(starts.size());
    for (int32_t g = 0; g < groups; ++g) {
      const size_t first = starts[static_cast<size_t>(g)];
      const size_t end = g + 1 < groups ? starts[static_cast<size_t>(g + 1)] : leaves.size();
      ZdFile& file = *leaves[static_cast<int32_t>(first)]->GetFile();
      const int32_t records = file.GetNumRecords();
      ZdSet work(records);
      for (size_t i = first; i < end; ++i) work.OrSet(leaves[static_cast<int32_t>(i)]->GetToCheckSet());
      if (progress) {
        ZdProgressActionPrintf(progress, kProgressTextLimit, "Searching file %d of %d...", static_cast<int>(g + 1),
                               static_cast<int>(groups));
        ZdProgressDetailPrintf(progress, kProgressTextLimit, "\"%s\"", file.GetTableName());
        progress->SetPercent(0);
      }
      int32_t mark = kProgressInterval;
      for (int32_t n = work.GetNextInSet(0); n != 0;) {
        file.GotoRecord(n, nullptr);
        ZdFileRecord* record = file.GetCurrentRecord();
        for (size_t i = first; i < end; ++i) leaves[static_cast<int32_t>(i)]->SingleRecordVerify(record, n);
        const int32_t next = work.GetNextInSet(n);
        if (progress && next > mark) {
          mark = next + kProgressInterval;
          progress->SetPercent(static_cast<int32_t>(static_cast<int64_t>(next) * 100 / records));
          if (!progress->ShouldContinue())
            ZdGenerateSearchCanceledException("Search cancelled by used", kBaseClass);
        }
        n = next;
      }
      if (progress) progress->SetPercent(100);
    }
    for (ZdSearchLeaf* leaf : leaves)
      if (leaf->GetNot()) leaf->ApplyNot();
  });
}

void ZdSearch::CatchUp(ZdFile& file) {
  ZdTraced("CatchUp()", kSearchClass, [&] {
    // The first lock a file takes reads what other holders wrote. A file that holds a lock already read it
    // when it took the lock; one whose lock a writer holds now is counted again as it stands, and its new
    // state, once the writer commits, shows at the next search.
    if (file.GetWriteLockCount() == 0 && file.GetSharedLockCount() == 0 && file.TryLock(ZdIOLock::READ))
      file.Unlock(ZdIOLock::READ);
    file.Refresh();
  });
}

std::vector<ZdRelateNode*> ZdSearch::GetNodesOfInterest() {
  std::vector<ZdRelateNode*> nodes;
  if (!setsOfInterest_.IsEmpty()) {
    ZdStringTokenizer names(setsOfInterest_.GetCString(), "|");
    while (names.HasMoreTokens()) {
      const char* name = names.GetNextToken()->GetCString();
      if (!*name)
        ZdGenerateException("The sets of interest \"%s\" hold an empty name", kSearchClass,
                            setsOfInterest_.GetCString());
      nodes.push_back(tree_->GetNode(name));
    }
  } else {
    const int32_t count = tree_->GetNumNodes();
    for (int32_t i = 0; i < count; ++i) nodes.push_back(tree_->GetNode(i));
  }
  return nodes;
}

std::vector<ZdFile*> ZdSearch::GetPathFiles() {
  return ZdTraced("GetPathFiles()", kSearchClass, [&] {
    std::vector<ZdFile*> files;
    auto add = [&](const ZdRelateNode* node) {
      ZdFile* file = node->GetFileIfAny();
      if (file && std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    };
    const std::vector<ZdRelateNode*> targets = GetNodesOfInterest();
    std::vector<ZdRelateNode*> up;
    for (ZdSearchLeaf* leaf : *leaves_) {
      // Up from the leaf's node to the first ancestor that the target shares, then down to the target: the
      // nodes a relate between the two passes through.
      up.clear();
      for (ZdRelateNode* node = leaf->GetRelateNode(0); node; node = node->GetParent()) up.push_back(node);
      for (ZdRelateNode* target : targets) {
        ZdRelateNode* meet = target;
        for (; meet && std::find(up.begin(), up.end(), meet) == up.end(); meet = meet->GetParent()) add(meet);
        for (ZdRelateNode* node : up) {
          add(node);
          if (node == meet) break;
        }
      }
    }
    return files;
  });
}

void ZdSearch::LoadSystemSetsOfInterestString(ZdProgressInterface* progress) {
  ZdTraced("LoadSystemSetsOfInterestString()", kSearchClass, [&] {
    for (ZdRelateNode* node : GetNodesOfInterest()) {
      root_->LoadSetFromResult(tree_, node, nullptr, static_cast<char>(mode_), progress);
      node->GetFile()->CheckSystemSet();
    }
  });
}

// ========================================================================================================

void ZdSearchFile(ZdFile* file, const char* statement, uint8_t mode, ZdProgressInterface* progress) {
  ZdTraced("ZdSearchFile()", kSearchClass, [&] {
    if (!file) ZdGenerateException("Invalid (null) parameter", kSearchClass);
    ZdSearchStump stump(file);
    ZdSearchRelateTree(&stump, statement, nullptr, mode, progress);
  });
}

void ZdSearchRelateTree(ZdRelateTree* tree, const char* statement, const char* setsOfInterest, uint8_t mode,
                        ZdProgressInterface* progress) {
  ZdTraced("ZdSearchRelateTree()", kSearchClass, [&] {
    ZdSearch search(tree, setsOfInterest);
    search.PrepareStatement(statement, mode);
    search.Search(progress);
  });
}
